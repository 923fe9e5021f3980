"""Summarises a build's .ninja_log, a CTest JUnit file and the GoogleTest
reports of the run for scripts/ci-profile.sh."""
import argparse
import collections
import re
import sys
import xml.etree.ElementTree as ET

from gtest_reports import read_cases
from report_output import run_writing_output


def ninja_edges(path):
    """(output, seconds) of the last run of each build edge."""
    edges = {}
    with open(path) as f:
        # A line is read within a bound: a file that is no ninja log (/dev/zero)
        # fails on its first line instead of filling the memory.
        for line in iter(lambda: f.readline(1 << 16), ""):
            if line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 5:
                raise ValueError("not a ninja log: a line of %d fields" % len(fields))
            start, end, _mtime, output, _hash = fields
            edges[output] = (int(end) - int(start)) / 1000.0
    return edges


def target_of(output):
    m = re.search(r"CMakeFiles/([^/]+)\.dir/", output)
    return m.group(1) if m else None


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--ninja-log", required=True)
    p.add_argument("--junit", required=True)
    p.add_argument("--gtest-reports", required=True)
    for stage in ("configure", "build", "discovery", "tests"):
        p.add_argument("--" + stage, type=float, required=True)
    p.add_argument("--cores", type=int, required=True)
    p.add_argument("--top", type=int, default=15)
    a = p.parse_args()

    try:
        edges = ninja_edges(a.ninja_log)
    except (OSError, ValueError, UnicodeDecodeError) as e:
        sys.exit(f"ci_profile_report.py: --ninja-log {a.ninja_log}: {getattr(e, 'strerror', None) or e}")
    try:
        junit = ET.parse(a.junit).getroot()
    except (OSError, ET.ParseError) as e:
        sys.exit(f"ci_profile_report.py: --junit {a.junit}: {getattr(e, 'strerror', None) or e}")

    compile_by_target = collections.Counter()
    links = collections.Counter()
    for output, secs in edges.items():
        if output.endswith(".o"):
            compile_by_target[target_of(output) or "?"] += secs
        elif output.startswith(("bin/", "tests/", "bench/")) or output.endswith((".a", ".so")):
            links[output] += secs
    compile_total = sum(compile_by_target.values())
    link_total = sum(links.values())
    tests_link = sum(s for o, s in links.items() if o.startswith("tests/"))

    objects = collections.Counter({o: s for o, s in edges.items() if o.endswith(".o")})

    # A CTest test is one GoogleTest suite (one process) or another program's
    # run; its time includes the process's start.
    tests = collections.Counter()
    test_counts = collections.Counter()
    for test in junit.iter("testcase"):
        program = (test.get("name") or "").split(".", 1)[0]
        tests[program] += float(test.get("time") or 0)
        test_counts[program] += 1

    # Each case's own time, as GoogleTest measured it inside the process.
    gtest_cases, _unreadable = read_cases(a.gtest_reports)
    case_sums = collections.Counter()
    case_counts = collections.Counter()
    cases = collections.Counter()
    for case in gtest_cases:
        case_sums[case.program] += case.seconds
        case_counts[case.program] += 1
        cases[case.name] = case.seconds
    ran = sum(1 for c in gtest_cases if c.result != "not run")

    print(f"\n== stages on {a.cores} cores (wall seconds)")
    print(f"configure {a.configure:.1f}  build {a.build:.1f}  test discovery {a.discovery:.1f}  tests {a.tests:.1f}"
          f"  total {a.configure + a.build + a.discovery + a.tests:.1f}")
    print(f"\n== build work (CPU seconds): compile {compile_total:.0f}, link/archive {link_total:.0f}"
          f" (of which test programs {tests_link:.0f}, {sum(1 for o in links if o.startswith('tests/'))} programs)")
    test_programs = {o[len("tests/"):] for o in links if o.startswith("tests/")}
    test_compile = sum(secs for t, secs in compile_by_target.items()
                       if t in test_programs or t == "vantel_gtest_pch")
    print(f"compile of test programs {test_compile:.0f} ({test_compile / max(compile_total, 1):.0%}), "
          f"of libraries, tools and benchmarks {compile_total - test_compile:.0f}")
    print(f"\n== compile time by target, top {a.top}")
    for target, secs in compile_by_target.most_common(a.top):
        print(f"{secs:8.1f}  {target}")
    print(f"\n== slowest objects to compile, top {a.top}")
    for output, secs in objects.most_common(a.top):
        print(f"{secs:8.1f}  {output}")
    print(f"\n== link time, top {a.top}")
    for output, secs in links.most_common(a.top):
        print(f"{secs:8.1f}  {output}")
    print(f"\n== test run time by program (sum of its CTest tests), top {a.top}; "
          f"{sum(test_counts.values())} CTest tests, {sum(tests.values()):.0f} s")
    for program, secs in tests.most_common(a.top):
        print(f"{secs:8.1f}  {program} ({test_counts[program]} tests, its cases {case_sums[program]:.1f} s)")
    print(f"\n== GoogleTest cases: {ran} ran in {len(case_counts)} programs, "
          f"{sum(1 for c in gtest_cases if c.result == 'failed')} failed, "
          f"{sum(1 for c in gtest_cases if c.result == 'skipped')} skipped; sum of their times {sum(case_sums.values()):.0f} s")
    print(f"\n== case time by program (sum of its cases), top {a.top}")
    for program, secs in case_sums.most_common(a.top):
        print(f"{secs:8.1f}  {program} ({case_counts[program]} cases)")
    print(f"\n== slowest test cases, top {a.top}")
    for name, secs in cases.most_common(a.top):
        print(f"{secs:8.1f}  {name}")


if __name__ == "__main__":
    run_writing_output(main, "ci_profile_report.py: cannot write the report")
