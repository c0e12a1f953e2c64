#!/usr/bin/env bash
# Opening a 100 MB text in a running server after 15 s of idle, and back to back, against
# `vim -es` after the same pause (paired rounds; see open_after_idle_bench.cpp). Builds the
# release configuration when it is missing; installs vim quietly when it can.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v vim >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq vim-nox >/dev/null 2>&1 || true
  fi
  if ! command -v vim >/dev/null 2>&1; then
    echo "open_after_idle: vim is not installed and could not be installed; skipped" >&2
    exit 0
  fi
fi
if [ ! -x build/release/bench/open_after_idle_bench ]; then
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release -j4 --target nuvk open_after_idle_bench
fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24" build/release/bench/open_after_idle_bench "$@"
fi
exec build/release/bench/open_after_idle_bench "$@"
