#!/usr/bin/env python3
"""scripts/suite-counts.py against small ctest reports: what each shape of a test's output must count
as, so that the summary of scripts/test-all.sh never shows a skip as a pass or a runner as one case."""
import os
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "suite-counts.py")

GTEST_SKIPPED = """[==========] 1 test from 1 test suite ran. (0 ms total)
[  PASSED  ] 0 tests.
[  SKIPPED ] 1 test, listed below:
"""
GTEST_WHOLE = """[==========] 170 tests from 40 test suites ran. (9000 ms total)
[  PASSED  ] 154 tests.
[  SKIPPED ] 14 tests, listed below:
[  SKIPPED ] A.B
[  FAILED  ] 2 tests, listed below:
[  FAILED  ] C.D
"""


def testcase(name, output, status="run", skipped=False, failed=False):
    inner = ('<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>' if skipped else "")
    inner += ('<failure message="Failed"/>' if failed else "")
    return (f'<testcase name="{name}" classname="{name}" time="1" status="{status}">{inner}'
            f"<system-out>{escape(output)}</system-out></testcase>")


# (what the report holds, the line expected)
CASES = [
    ("Google Test cases one a test, one of them skipped",
     [testcase("A.One", "[==========] 1 test from 1 test suite ran.\n[  PASSED  ] 1 test.\n"),
      testcase("A.Two", GTEST_SKIPPED, status="notrun", skipped=True)],
     "1 passed, 0 failed, 1 skipped"),
    ("a whole unit binary and an e2e runner with skips",
     [testcase("unit", GTEST_WHOLE, status="fail", failed=True),
      testcase("e2e", "SKIP x: y: why\ne2e: 357 passed, 0 failed, 38 skipped\n")],
     "511 passed, 2 failed, 52 skipped (unit: 154 passed, 2 failed, 14 skipped; e2e: 357 passed, 0 failed, 38 skipped)"),
    ("a runner that ran nothing",
     [testcase("e2e_hives", "e2e: SKIP the cases of the shared real hives\ne2e: 0 passed, 0 failed, 22 skipped\n")],
     "no case ran, 22 skipped (e2e_hives: no case ran, 22 skipped)"),
    ("a runner that failed after its cases passed, and one ctest skipped without a count",
     [testcase("e2e", "e2e: 4 passed, 0 failed\nTraceback ...\n", status="fail", failed=True),
      testcase("unit", "wine-run: this machine cannot run win32 programs; skipped\n", status="notrun", skipped=True)],
     "4 passed, 1 failed, 1 skipped (e2e: 4 passed, 1 failed, 0 skipped; unit: no case ran, 1 skipped)"),
    ("an output that ctest cut short is told, not taken for its count",
     [testcase("unit", "[==========] Running 203 tests from 79 test suites.\n...\n[This part of the test output was "
                       "removed since it exceeds the threshold of 1024 bytes.]\n")],
     "1 passed, 0 failed, 0 skipped (unit: its output was cut short, counted as one case)"),
    ("a test that crashed without a word",
     [testcase("json_invariant", "", status="fail", failed=True)],
     "0 passed, 1 failed, 0 skipped (json_invariant: 0 passed, 1 failed, 0 skipped)"),
]


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, cases, expected in CASES:
            report = os.path.join(tmp, "report.xml")
            with open(report, "w", encoding="utf-8") as f:
                f.write('<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="(empty)">' + "".join(cases)
                        + "</testsuite>\n")
            actual = subprocess.run([sys.executable, SCRIPT, report], capture_output=True, text=True).stdout.strip()
            if actual != expected:
                failures += 1
                print(f"FAIL {name}:\n  expected {expected}\n  actual   {actual}")
    print(f"suite counts: {len(CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
