#!/bin/bash
# Every test, discovered or declared, runs with the sanitizers' options whole (a report halts
# it rather than scrolling by) and the core's tests with no display. The properties come from
# CTest's own listing of the tests, as it will run them.
build=${1:?usage: test_environment.sh BUILD_DIR CTEST}
ctest=${2:?usage: test_environment.sh BUILD_DIR CTEST}
cd "$build" || exit 1
"$ctest" --show-only=json-v1 | python3 -c '
import json, sys
tests = json.load(sys.stdin)["tests"]
wanted = {"LSAN_OPTIONS": "suppressions=", "ASAN_OPTIONS": "detect_leaks=1",
          "UBSAN_OPTIONS": "halt_on_error=1"}
bad = 0
checked = 0
for t in tests:
    cmd = t.get("command") or []
    if not any(c.endswith(("nuvk_unit_tests", "nuvk_e2e_tests", "nuvk_core_tests")) for c in cmd[:1]):
        continue
    checked += 1
    env = {}
    for p in t.get("properties", []):
        if p["name"] == "ENVIRONMENT":
            for item in p["value"]:
                k, _, v = item.partition("=")
                env[k] = v
    missing = [k for k, v in wanted.items() if v not in env.get(k, "")]
    if cmd[0].endswith("nuvk_core_tests") and env.get("DISPLAY") != "":
        missing.append("DISPLAY=")
    if missing:
        bad += 1
        if bad <= 10:
            print("%s: %s missing from %s" % (t["name"], ", ".join(missing), sorted(env)))
if checked == 0:
    print("no test of the test programs listed")
    sys.exit(1)
if bad:
    print("%d of %d tests lack part of their environment" % (bad, checked))
sys.exit(1 if bad else 0)
'
