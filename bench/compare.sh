#!/bin/sh
# Paired comparison of the benchmarks of two Release builds, run in turn on one input:
#   bench/compare.sh OLD_BUILD NEW_BUILD [ROUNDS=5] [INPUT]
# Both builds must have been made from the same bench/ sources (the input is given to them
# through NUVK_BENCH_INPUT); for an older commit, its sources with today's bench/:
#   git archive REV | tar -x -C /tmp/old && rm -r /tmp/old/bench && cp -r bench /tmp/old/
#   cmake -S /tmp/old -B /tmp/old/build -DCMAKE_BUILD_TYPE=Release -DNUVK_TESTS=OFF
#   cmake --build /tmp/old/build -j4
# Without INPUT, bench/make_input.py writes one into the output directory (NUVK_COMPARE_OUT,
# /tmp/nuvk-compare by default). Prints, per figure, the median of the rounds' new/old time ratios and their range.
set -e
old=$(cd "$1" && pwd)/bench new=$(cd "$2" && pwd)/bench rounds=${3:-5}
out=${NUVK_COMPARE_OUT:-/tmp/nuvk-compare}
mkdir -p "$out"
if [ -n "$4" ]; then input=$4; else
  input=$out/input.txt
  [ -f "$input" ] || python3 "$(dirname "$0")/make_input.py" "$input"
fi
export NUVK_BENCH_INPUT="$input"
x=; [ -n "$DISPLAY" ] || x="xvfb-run -a"
run() {   # side build round
  "$2/buffer_bench" --benchmark_filter='BM_Load/|BM_Save/|BM_Edit/' --benchmark_out="$out/$3-$1-buffer.json" >/dev/null 2>>"$out/log"
  "$2/primitives_bench" --benchmark_filter='BM_InsertDelete' --benchmark_out="$out/$3-$1-primitives.json" >/dev/null 2>>"$out/log"
  "$2/search_bench" --benchmark_filter='BM_Search/(literal|regexp)' --benchmark_out="$out/$3-$1-search.json" >/dev/null 2>>"$out/log"
  $x "$2/drawing_bench" --benchmark_filter='BM_Redraw/1/' --benchmark_out="$out/$3-$1-drawing.json" >/dev/null 2>>"$out/log"
}
rm -f "$out"/*.json
for r in $(seq "$rounds"); do
  echo "round $r/$rounds" >&2
  if [ $((r % 2)) = 1 ]; then run old "$old" "$r"; run new "$new" "$r"
  else run new "$new" "$r"; run old "$old" "$r"; fi
done
python3 - "$out" "$rounds" <<'PY'
import json, statistics, sys
out, rounds = sys.argv[1], int(sys.argv[2])
def times(r, side):
    t = {}
    for b in ("buffer", "primitives", "search", "drawing"):
        for x in json.load(open(f"{out}/{r}-{side}-{b}.json"))["benchmarks"]:
            t[x["name"]] = (x["real_time"], x["time_unit"])
    return t
runs = [(times(r, "old"), times(r, "new")) for r in range(1, rounds + 1)]
print(f"{'benchmark':58} {'old':>10} {'new':>10}  new/old median [min, max]")
for name, (_, unit) in runs[0][0].items():
    ratios = sorted(n[name][0] / o[name][0] for o, n in runs)
    o = statistics.median(x[0][name][0] for x in runs)
    n = statistics.median(x[1][name][0] for x in runs)
    print(f"{name:58} {o:8.4g}{unit:2} {n:8.4g}{unit:2}  {statistics.median(ratios):.3f} [{ratios[0]:.3f}, {ratios[-1]:.3f}]")
PY
