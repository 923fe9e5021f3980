"""Reads the GoogleTest XML reports that every CTest run of a test program writes
(<build>/gtest-reports/<program>.<Suite>.xml, or <program>.suites.xml for the
suites that share a process; cmake/VantelGTestSuites.cmake).

As a program: prints how many GoogleTest cases ran, passed, failed and were
skipped, for scripts/test.sh:
    python3 scripts/lib/gtest_reports.py <build>/gtest-reports
"""
import glob
import os
import sys
import xml.etree.ElementTree as ET

from report_output import run_writing_output


class Case:
    __slots__ = ("program", "name", "seconds", "result")

    def __init__(self, program, name, seconds, result):
        self.program = program
        self.name = name  # "<program>.<Suite>.<Case>"
        self.seconds = seconds
        self.result = result  # "passed", "failed", "skipped" or "not run"


def read_cases(folder):
    """Every case of every report in `folder`, and the reports that could not be read."""
    cases, unreadable = [], []
    for path in sorted(glob.glob(os.path.join(folder, "*.xml"))):
        program = os.path.basename(path).split(".", 1)[0]
        try:
            root = ET.parse(path).getroot()
        except (ET.ParseError, OSError):  # cut short, or no file (a folder of that name)
            unreadable.append(path)
            continue
        for suite in root.iter("testsuite"):
            for case in suite.iter("testcase"):
                if case.get("status") == "notrun":
                    result = "not run"
                elif case.find("failure") is not None or case.find("error") is not None:
                    result = "failed"
                elif case.get("result") == "skipped" or case.find("skipped") is not None:
                    result = "skipped"
                else:
                    result = "passed"
                name = f"{program}.{suite.get('name')}.{case.get('name')}"
                cases.append(Case(program, name, float(case.get("time") or 0), result))
    return cases, unreadable


def summary(cases, reports):
    counts = {r: sum(1 for c in cases if c.result == r) for r in ("passed", "failed", "skipped", "not run")}
    ran = counts["passed"] + counts["failed"] + counts["skipped"]
    line = (f"GoogleTest: {ran} cases ran in {reports} suite reports: {counts['passed']} passed, "
            f"{counts['failed']} failed, {counts['skipped']} skipped")
    if counts["not run"]:
        line += f", {counts['not run']} disabled"
    return line


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gtest_reports.py <reports folder>")
    folder = sys.argv[1]
    cases, unreadable = read_cases(folder)
    reports = len(glob.glob(os.path.join(folder, "*.xml")))
    print(summary(cases, reports))
    for c in cases:
        if c.result in ("failed", "skipped"):
            print(f"  {c.result}: {c.name}")
    # A suite whose process ended early (a crash, a sanitizer report, a
    # time-out) writes no report: CTest lists it among the failures.
    for path in unreadable:
        print(f"  unreadable report: {path}")


if __name__ == "__main__":
    run_writing_output(main, "gtest_reports.py: cannot write the summary")
