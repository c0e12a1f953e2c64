#!/usr/bin/env bash
# Installs what is missing, builds the optimised editor and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DNUVK_TESTS=OFF >/dev/null
cmake --build build/release --target nuvk -j"$(nproc)" >/dev/null
exec build/release/nuvk "$@"
