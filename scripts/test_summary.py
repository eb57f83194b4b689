#!/usr/bin/env python3
# Sums up the test command's stages in one line, "N passed, N failed":
# every GoogleTest case from the XML reports under the folder given, and
# each other ctest test (from ctest's JUnit report) as one. A stage that
# failed without reporting any test (a failed build, a crashed binary, one
# killed past its time bound) counts as one failure, and is named on a
# line before the sum. A binary whose watchdog ended it leaves the report
# of its tests so far, the hung one failed. Every failed test is named on a
# line of its own just before the sum, where a log cut to its end still
# shows it. Exits 1 when anything failed.
import glob
import os
import sys
import xml.etree.ElementTree as ET

root = sys.argv[1]
passed = failed = 0
unreported = []
named = []  # the failed tests, "stage Suite.name: failed where"

def parse(path):
    try:
        return ET.parse(path).getroot()
    except (ET.ParseError, OSError):
        return None

def failed_case(case):
    return case.find("failure") is not None or case.find("error") is not None

# Where a failed case failed: the first line of its first message.
def where(case):
    for tag in ("failure", "error"):
        e = case.find(tag)
        if e is not None:
            return (e.get("message") or "").split("\n")[0][:200]
    return ""

# The GoogleTest binaries' own reports, one folder per stage.
for path in sorted(glob.glob(os.path.join(root, "gtest", "*", "*.xml"))):
    tree = parse(path)
    if tree is None:
        failed += 1
        continue
    stage = os.path.basename(os.path.dirname(path))
    for case in tree.iter("testcase"):
        if failed_case(case):
            failed += 1
            named.append(f"{stage} {case.get('classname')}.{case.get('name')}: failed {where(case)}".rstrip())
        elif case.get("status") != "notrun" and case.get("result") != "skipped":
            passed += 1

def has_report(stage, binary):
    return os.path.exists(os.path.join(root, "gtest", stage, binary + ".xml"))

# ctest's tests: those that run a GoogleTest binary are counted above by
# their cases, unless the binary left no report.
GTEST_CTESTS = {"unit": "bellcote_tests", "e2e": "bellcote_e2e"}
tree = parse(os.path.join(root, "ctest.xml"))
if tree is not None:
    for case in tree.iter("testcase"):
        name = case.get("name")
        if name in GTEST_CTESTS:
            if failed_case(case) and not has_report("ctest", GTEST_CTESTS[name]):
                failed += 1
                unreported.append(f"ctest {name}")
        elif failed_case(case):
            failed += 1
            named.append(f"ctest {name}: failed")
        elif case.get("status") not in ("notrun", "disabled"):
            passed += 1

# The stages' exit codes: "stage status [binary]" per line.
for line in open(os.path.join(root, "stages.txt")):
    parts = line.split()
    stage, status = parts[0], parts[1]
    binary = parts[2] if len(parts) > 2 else None
    if status == "0":
        continue
    if stage == "ctest" and tree is not None:
        continue  # its failures are in its report
    if binary is None or not has_report(stage, binary):
        failed += 1
        unreported.append(f"{stage} {binary or ''}".strip())

for what in unreported:
    print(f"{what}: failed without a report of its tests")
SHOWN = 20
for what in named[:SHOWN]:
    print(what)
if len(named) > SHOWN:
    print(f"and {len(named) - SHOWN} more failed tests")
print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
