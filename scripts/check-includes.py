#!/usr/bin/python3
"""Checks every #include "..." of the project against scripts/include-rules.txt
and that the folders' include graph has no cycle. With --build DIR it also
asks CMake for the target graph of that build folder and checks that the
project's targets form no cycle.

  /usr/bin/python3 scripts/check-includes.py [--build DIR]

Exit status 0 when everything holds; 1 with one line per fault otherwise;
2 when DIR is no configured build folder (it has no CMakeCache.txt: CMake
would configure it anew, as a source folder if it holds a CMakeLists.txt),
CMake fails there or the report cannot be written."""
import argparse
import os
import re
import subprocess
import sys
import tempfile

# The scripts' shared modules.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from report_output import write_lines  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIP_DIRS = {".git", ".ci", "cmake", "scripts"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def read_rules(path):
    rules = {}
    for number, line in enumerate(open(path), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        if ":" not in line:
            sys.exit(f"{path}:{number}: expected '<folder>: <allowed> ...'")
        unit, allowed = line.split(":", 1)
        rules[unit.strip()] = allowed.split()
    return rules


def unit_of(folder, rules):
    """The longest listed unit that is the folder or a parent of it."""
    parts = folder.split("/")
    for n in range(len(parts), 0, -1):
        candidate = "/".join(parts[:n])
        if candidate in rules:
            return candidate
    return None


def split_kind(folder):
    """(library folder, kind): kind is 'tests' for tests/ and bench/ folders,
    'testing' for testing/ folders, '' otherwise."""
    parts = folder.split("/")
    for i, part in enumerate(parts):
        if part in ("tests", "bench"):
            return "/".join(parts[:i]), "tests"
        if part == "testing":
            return "/".join(parts[:i]), "testing"
    return folder, ""


def matches(unit, entry):
    if entry == "*":
        return True
    if entry.endswith("/*"):
        base = entry[:-2]
        return unit == base or unit.startswith(base + "/")
    return unit == entry


def may_use(unit, target, rules):
    return unit == target or any(matches(target, entry) for entry in rules.get(unit, []))


def is_parent(parent, folder):
    return folder == parent or folder.startswith(parent + "/")


def project_files():
    tops = [d for d in sorted(os.listdir(ROOT))
            if os.path.isdir(os.path.join(ROOT, d)) and d not in SKIP_DIRS and not d.startswith(("build", "."))]
    for top in tops:
        for folder, dirs, files in os.walk(os.path.join(ROOT, top)):
            dirs[:] = sorted(d for d in dirs if not d.startswith((".", "build")))
            for name in sorted(files):
                if name.endswith((".cpp", ".h", ".hpp", ".cc", ".c", ".inc")):
                    yield os.path.relpath(os.path.join(folder, name), ROOT)
    return tops


def check_includes(rules):
    tops = {d for d in os.listdir(ROOT) if os.path.isdir(os.path.join(ROOT, d)) and not d.startswith(".")}
    faults = []
    edges = {}
    for path in project_files():
        folder = os.path.dirname(path)
        lib, kind = split_kind(folder)
        unit = unit_of(lib, rules)
        if unit is None:
            faults.append(f"{path}: no rule covers folder {lib} (add a line to scripts/include-rules.txt)")
            continue
        text = open(os.path.join(ROOT, path), errors="replace").read()
        for match in INCLUDE.finditer(text):
            included = match.group(1)
            if "/" not in included or included.split("/", 1)[0] not in tops:
                continue  # beside the file, or not a project header
            inc_folder = os.path.dirname(included)
            if inc_folder == folder:
                continue
            inc_lib, inc_kind = split_kind(inc_folder)
            inc_unit = unit_of(inc_lib, rules)
            where = f"{path}: #include \"{included}\""
            if inc_unit is None:
                faults.append(f"{where}: no rule covers folder {inc_lib}")
                continue
            if inc_kind == "tests":
                faults.append(f"{where}: headers in tests/ folders are private to that folder (shared helpers go in testing/)")
                continue
            if inc_kind == "testing":
                if not kind:
                    faults.append(f"{where}: test helpers are for tests only")
                elif not (may_use(unit, inc_unit, rules) or is_parent(inc_lib, lib)):
                    faults.append(f"{where}: {unit} may not use the test helpers of {inc_unit}")
                continue
            if not may_use(unit, inc_unit, rules):
                faults.append(f"{where}: {unit} may not include from {inc_unit}")
            elif not kind and unit != inc_unit:
                edges.setdefault(unit, set()).add(inc_unit)
    return faults, edges


def find_cycle(edges):
    """One cycle of the graph as a list of nodes, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def cmake_target_edges(build):
    """Link edges between the project's targets, from cmake --graphviz."""
    with tempfile.TemporaryDirectory() as tmp:
        dot = os.path.join(tmp, "targets.dot")
        subprocess.run(["cmake", f"--graphviz={dot}", "."], cwd=build, check=True, stdout=subprocess.DEVNULL)
        text = open(dot).read()
    names = dict(re.findall(r'"(node\d+)" \[ label = "([^"]+)"', text))
    # External libraries are drawn as other shapes; only the project's own
    # targets matter for cycles.
    shapes = dict(re.findall(r'"(node\d+)" \[ label = "[^"]+", shape = (\w+)', text))
    own = {n for n, shape in shapes.items() if shape in ("box", "octagon", "doubleoctagon", "pentagon", "egg", "tripleoctagon")}
    edges = {}
    for a, b in re.findall(r'"(node\d+)" -> "(node\d+)"', text):
        if a in own and b in own:
            edges.setdefault(names[a], set()).add(names[b])
    return edges


def refuse(why):
    print(f"check-includes.py: {why}", file=sys.stderr)
    return 2


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", help="build folder whose CMake target graph is checked for cycles")
    args = parser.parse_args()
    if args.build is not None and not os.path.isfile(os.path.join(args.build, "CMakeCache.txt")):
        return refuse(f"--build {args.build}: no configured build folder (no CMakeCache.txt in it)")

    rules = read_rules(os.path.join(ROOT, "scripts", "include-rules.txt"))
    faults, edges = check_includes(rules)
    cycle = find_cycle(edges)
    if cycle:
        faults.append("folders include each other: " + " -> ".join(cycle))
    targets = 0
    if args.build:
        try:
            target_edges = cmake_target_edges(args.build)
        except subprocess.CalledProcessError as e:
            return refuse(f"cmake --graphviz failed in {args.build} with status {e.returncode}")
        targets = len(set(target_edges) | {t for ts in target_edges.values() for t in ts})
        cycle = find_cycle(target_edges)
        if cycle:
            faults.append("CMake targets link each other: " + " -> ".join(cycle))
    if faults:
        lines = faults + [f"include check: {len(faults)} fault(s)"]
    else:
        units = len(set(edges) | {u for us in edges.values() for u in us})
        summary = f"include check: passed ({units} folders in an acyclic include graph"
        if args.build:
            summary += f"; {targets} linked targets, no cycle"
        lines = [summary + ")"]
    problem = write_lines(lines)
    if problem:
        return refuse(f"cannot write the report: {problem}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
