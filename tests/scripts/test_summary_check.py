#!/usr/bin/env python3
# scripts/test_summary.py on made-up reports: GoogleTest cases counted one
# by one, ctest's other tests as one each, and a stage that failed without
# a report (a crash, a failed build, a binary killed past its time bound)
# as one failure, named before the sum, then each failed case by name and
# the first line of its message; exit 1 on any failure.
import os
import subprocess
import sys
import tempfile

SUMMARY = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "test_summary.py")

GTEST = """<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="3" failures="{f}" name="AllTests"><testsuite name="A">
<testcase name="x" classname="A" status="run" result="completed"/>
<testcase name="y" classname="A" status="run" result="completed">{failure}</testcase>
<testcase name="z" classname="A" status="notrun" result="suppressed"/>
</testsuite></testsuites>"""
CTEST = """<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="host" tests="3"><testcase name="unit" status="{unit}">{unit_failure}</testcase>
<testcase name="e2e" status="{e2e}">{e2e_failure}</testcase><testcase name="install" status="run"/></testsuite>"""


def run(case):
    with tempfile.TemporaryDirectory() as d:
        for stage in ("ctest", "san"):
            os.makedirs(os.path.join(d, "gtest", stage))
        for rel, text in case["files"].items():
            with open(os.path.join(d, rel), "w") as f:
                f.write(text)
        with open(os.path.join(d, "stages.txt"), "w") as f:
            f.write(case["stages"])
        p = subprocess.run([sys.executable, SUMMARY, d], capture_output=True, text=True)
        lines = p.stdout.strip().split("\n")
        return lines[-1], p.returncode, lines[:-1]


FAIL = '<failure message="x_test.cpp:12&#x0A;Expected equality"/>'
NO_REPORT = ": failed without a report of its tests"
MANY = ('<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="M">' +
        "".join(f'<testcase name="t{i}" classname="M" status="run">{FAIL}</testcase>' for i in range(22)) +
        "</testsuite></testsuites>")
CASES = [
    {"name": "all pass",
     "files": {"gtest/ctest/bellcote_tests.xml": GTEST.format(f=0, failure=""),
               "gtest/ctest/bellcote_e2e.xml": GTEST.format(f=0, failure=""),
               "gtest/san/bellcote_tests.xml": GTEST.format(f=0, failure=""),
               "ctest.xml": CTEST.format(unit="run", unit_failure="", e2e="run", e2e_failure="")},
     "stages": "build 0\nctest 0\nsan-build 0\nsan 0 bellcote_tests\n",
     "want": ("7 passed, 0 failed", 0, [])},
    # A crash, the watchdog's partial report or a kill past the time bound
    # look alike here: a report with its failed case, or none.
    {"name": "a failed case, a crashed binary, a failed sanitizer run",
     "files": {"gtest/ctest/bellcote_tests.xml": GTEST.format(f=1, failure=FAIL),
               "ctest.xml": CTEST.format(unit="fail", unit_failure=FAIL, e2e="fail", e2e_failure=FAIL)},
     "stages": "build 0\nctest 8\nsan-build 0\nsan 134 bellcote_tests\n",
     "want": ("2 passed, 3 failed", 1, ["ctest e2e" + NO_REPORT, "san bellcote_tests" + NO_REPORT,
                                         "ctest A.y: failed x_test.cpp:12"])},
    {"name": "many failed cases",
     "files": {"gtest/san/bellcote_tests.xml": MANY},
     "stages": "build 0\nsan-build 0\nsan 1 bellcote_tests\n",
     "want": ("0 passed, 22 failed", 1, [f"san M.t{i}: failed x_test.cpp:12" for i in range(20)] +
              ["and 2 more failed tests"])},
    {"name": "a failed build",
     "files": {},
     "stages": "build 2\nsan-build 0\nsan 0 bellcote_tests\n",
     "want": ("0 passed, 1 failed", 1, ["build" + NO_REPORT])},
]

bad = 0
for c in CASES:
    got = run(c)
    if got != c["want"]:
        print(f"{c['name']}: got {got}, want {c['want']}")
        bad += 1
sys.exit(1 if bad else 0)
