#!/usr/bin/env python3
"""The cases one ctest run ran, from its JUnit report (ctest --output-junit): one line,
"N passed, N failed, N skipped", then in brackets each test that holds many cases of its own.

ctest counts a test as one case, but some of its tests run many: the whole unit binary under Wine,
the end-to-end runner, the prompt cases. Their own closing lines are counted instead: Google Test's
summary, or a line "title: N passed, N failed[, N skipped]". A test that failed without saying what
failed counts one failure; one that ctest skipped without saying what it skipped counts one skip.

    scripts/suite-counts.py REPORT.xml"""
import re
import sys
import xml.etree.ElementTree as ElementTree

GTEST_RAN = re.compile(r"^\[==========\] (\d+) tests? from .* ran\.", re.M)
GTEST_LINE = {key: re.compile(r"^\[  " + word + r" +\] (\d+) tests?[.,]", re.M)
              for key, word in (("passed", "PASSED"), ("failed", "FAILED"), ("skipped", "SKIPPED"))}
CLOSING = re.compile(r"^([^\n:]+): (\d+) passed, (\d+) failed(?:, (\d+) skipped)?", re.M)


def counted(output):
    """The (passed, failed, skipped) a test's output reports, or None when it reports none."""
    if GTEST_RAN.search(output):
        last = {key: pattern.findall(output) for key, pattern in GTEST_LINE.items()}
        return tuple(int(last[key][-1]) if last[key] else 0 for key in ("passed", "failed", "skipped"))
    found = CLOSING.findall(output)
    if found:
        _title, passed, failed, skipped = found[-1]
        return int(passed), int(failed), int(skipped or 0)
    return None


def describe(passed, failed, skipped):
    if passed + failed == 0:
        return f"no case ran, {skipped} skipped"
    return f"{passed} passed, {failed} failed, {skipped} skipped"


def main():
    root = ElementTree.parse(sys.argv[1]).getroot()
    total = [0, 0, 0]
    parts = []
    for case in root.iter("testcase"):
        output = "".join(node.text or "" for node in case.iter("system-out"))
        ctest_failed = case.get("status") == "fail" or case.find("failure") is not None
        ctest_skipped = case.find("skipped") is not None
        counts = counted(output)
        # ctest keeps only the start of a long output unless told otherwise (test-all.sh does).
        cut = counts is None and "This part of the test output was removed" in output
        if counts is None:
            counts = (0, 1, 0) if ctest_failed else (0, 0, 1) if ctest_skipped else (1, 0, 0)
        elif ctest_failed and counts[1] == 0:
            counts = (counts[0], 1, counts[2])  # it failed after all its cases passed (a crash, a timeout)
        for i in range(3):
            total[i] += counts[i]
        # Each discovered Google Test case is a ctest test of its own, named Suite.Case.
        if sum(counts) > 1 or "." not in case.get("name", ""):
            parts.append(f"{case.get('name')}: " + ("its output was cut short, counted as one case" if cut else describe(*counts)))
    line = describe(*total)
    if parts:
        line += " (" + "; ".join(parts) + ")"
    print(line)


if __name__ == "__main__":
    main()
