#!/usr/bin/env python3
# The test binaries' watchdog on a binary whose second test hangs: the
# binary ends soon after the bound, names the test on standard error, and
# leaves a report with the first test passed and the hung one failed.
import os
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

binary = sys.argv[1]
problems = []
with tempfile.TemporaryDirectory() as d:
    env = dict(os.environ, BELLCOTE_TEST_BOUND_S="1", GTEST_OUTPUT=f"xml:{d}/")
    t0 = time.monotonic()
    try:
        p = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=30)
    except subprocess.TimeoutExpired:
        print("the binary did not end")
        sys.exit(1)
    took = time.monotonic() - t0
    if p.returncode == 0:
        problems.append("exit code 0")
    if took > 10:
        problems.append(f"ended after {took:.1f} s")
    if "Watched.Hangs ran past its bound of 1 s" not in p.stderr:
        problems.append("the hung test is not named: " + p.stderr[-300:])
    report = os.path.join(d, os.path.basename(binary) + ".xml")
    try:
        cases = {c.get("name"): c.find("failure") is not None for c in ET.parse(report).getroot().iter("testcase")}
    except (OSError, ET.ParseError) as e:
        cases = None
        problems.append(f"no report: {e}")
    if cases is not None and cases != {"Passes": False, "Hangs": True}:
        problems.append(f"report holds {cases}")
for what in problems:
    print(what)
sys.exit(1 if problems else 0)
