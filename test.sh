#!/usr/bin/env bash
# Installs what is missing, builds the sanitized test configuration and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DNUVK_SANITIZE=ON -DNUVK_TESTS=ON >/dev/null
cmake --build build/test -j"$(nproc)"
cd build/test
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24" ctest --output-on-failure -j"$(nproc)" "$@"
fi
exec ctest --output-on-failure -j"$(nproc)" "$@"
