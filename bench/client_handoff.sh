#!/usr/bin/env bash
# The client hand-off as whole processes: `nuvk small.c` to a running server against
# `emacsclient -n small.c` to a running Emacs daemon, alternated in paired rounds on the same
# file, once with the servers idle between clients and once back to back. Prints each side's
# median and the median of the paired ratios (nuvk / emacsclient) with its quartiles, and the
# machine's load before and after.
#
#   bench/client_handoff.sh [rounds]        (NUVK=path/to/nuvk to measure another build)
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-200}

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24" "$0" "$@"
fi

if ! command -v emacsclient >/dev/null || ! command -v emacs >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq emacs-nox >/dev/null 2>&1 || true
  fi
  if ! command -v emacsclient >/dev/null; then
    echo "client_handoff: skipped, emacs-nox is not installed and cannot be installed here"
    exit 0
  fi
fi

if [ -z "${NUVK:-}" ]; then
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DNUVK_TESTS=OFF >/dev/null
  cmake --build build/release --target nuvk -j4 >/dev/null
  NUVK=build/release/nuvk
fi
NUVK=$(readlink -f "$NUVK")

WORK=$(mktemp -d /tmp/client_handoff.XXXXXX)
NUVK_PID=
cleanup() {
  HOME="$WORK" "$NUVK" -q >/dev/null 2>&1 || true
  emacsclient -s "$WORK/emacs.sock" -e '(kill-emacs)' >/dev/null 2>&1 || true
  [ -n "$NUVK_PID" ] && kill "$NUVK_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

export HOME="$WORK"
printf '#include <stdio.h>\nint main(void) { puts("small"); return 0; }\n' > "$WORK/small.c"
cd "$WORK"

# Both servers run before the first round and stay up.
"$NUVK" -daemon -p -l -r >/dev/null 2>&1 &
NUVK_PID=$!
emacs -Q --daemon="$WORK/emacs.sock" >/dev/null 2>&1
for _ in $(seq 500); do
  [ -S "$WORK/.nuvk-$(( ($(id -u) * 13251) % 43 + 50000 ))" ] && break
  sleep 0.01
done

read -r load_before _ < /proc/loadavg
python3 - "$ROUNDS" "$NUVK" "$WORK/emacs.sock" <<'PY'
import os, shutil, statistics, sys, time

rounds, nuvk, emacs_sock = int(sys.argv[1]), sys.argv[2], sys.argv[3]
null = os.open(os.devnull, os.O_RDWR)
actions = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1),
           (os.POSIX_SPAWN_DUP2, null, 2)]
commands = {"nuvk": [nuvk, "small.c"],
            "emacsclient": [shutil.which("emacsclient"), "-s", emacs_sock, "-n", "small.c"]}

def run(name):
    argv = commands[name]
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    took = time.perf_counter_ns() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"client_handoff: {name} failed with status {status}")
    return took / 1e6

def quartiles(xs):
    q = statistics.quantiles(xs, n=4)
    return q[0], statistics.median(xs), q[2]

# Idle: each server has finished the previous request before the next client starts (a pause
# outside the timing), as when a user opens files. Back to back: the next client starts at
# once, so it also waits for whatever the server still does for the previous request.
for mode, pause in (("idle server", 0.05), ("back to back", 0.0)):
    for _ in range(10):  # warm both paths
        run("nuvk"); run("emacsclient")
    times = {"nuvk": [], "emacsclient": []}
    ratios = []
    for i in range(rounds):
        order = ("nuvk", "emacsclient") if i % 2 == 0 else ("emacsclient", "nuvk")
        got = {}
        for name in order:
            time.sleep(pause)
            got[name] = run(name)
            times[name].append(got[name])
        ratios.append(got["nuvk"] / got["emacsclient"])
    print(f"{mode}, {rounds} paired rounds:")
    for name in ("nuvk", "emacsclient"):
        lo, med, hi = quartiles(times[name])
        print(f"  {name:12s} median {med:6.3f} ms  (quartiles {lo:.3f} - {hi:.3f} ms)")
    lo, med, hi = quartiles(ratios)
    print(f"  ratio nuvk/emacsclient: median {med:.2f}x (quartiles {lo:.2f} - {hi:.2f}x; "
          f"goal at most 2x)")
PY
read -r load_after _ < /proc/loadavg
echo "load average (1 min): $load_before before, $load_after after, on $(nproc) CPUs"
