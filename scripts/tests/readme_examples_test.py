#!/usr/bin/python3
"""Runs every example of the README as written, so that the README cannot go stale.

  readme_examples_test.py --source DIR --build DIR [--only TEXT]

Every fenced block marked ```sh in README.md is one example. The blocks run
in order, as a user pastes them into one terminal: each as a bash script
(errexit, nounset, pipefail) that starts in the folder where the one before
it ended, the first at the top of a fresh folder that looks like a clone
after a build into build/ (every top-level entry of the source folder is
linked there, and build/ is the build folder under test).

A command line may end with a comment that says what it prints on standard
output:
  # prints: TEXT                   a whole line of its output is TEXT
  # prints a line holding: TEXT    a line of its output holds TEXT
where <TAB> in TEXT stands for a tab. A line's output is told apart from its
neighbours' by marker lines the runner prints between the README's lines
(a command ends at the end of a line not continued with a backslash).

Lines that build (`cmake ...`) are not run: the build under test is already
made. The targets they name must exist in it, and every build/ path that an
example names must be among what those targets make, so that the one command
the README gives builds all that its examples need.

With --only, the blocks whose first line holds TEXT run, and so do the blocks
made only of `cmake`, `mkdir` and `cd` lines, which set the folder up.

In a sanitizer build, node (which is not instrumented) gets the sanitizer
run-times preloaded, as the add-ons' own tests do, and leaks inside outside
libraries that the tests' own set-up avoids are suppressed
(scripts/lsan-suppressions.txt).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

BLOCK = re.compile(r"^```sh\n(.*?)^```", re.S | re.M)
PRINTS = re.compile(r"#\s*prints(?P<holding> a line holding)?:\s*(?P<text>.+)$")
PRINTS_WORD = re.compile(r"#\s*prints\b")
TARGET = re.compile(r"--target\s+(.+)$")
BUILD_PATH = re.compile(r"(?:^|[\s'\"=(])(?:\.\./)?build/([A-Za-z0-9_.\-/]+)")
SETUP = re.compile(r"^\s*(?:(?:cmake|mkdir|cd)\b[^&|;]*)(?:\s*&&\s*(?:mkdir|cd)\b[^&|;]*)*\s*(?:#.*)?$")
MARK = "\x1ereadme-line %d\x1e"


def examples(readme):
    """(first line, script text) of each ```sh block."""
    return [(m.group(1).splitlines()[0], m.group(1)) for m in BLOCK.finditer(readme)]


def sanitized(build):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            return any(line.startswith("VANTEL_SANITIZE:BOOL=ON") for line in cache)
    except OSError:
        return False


def runtime_preload():
    names = []
    for lib in ("libasan.so", "libubsan.so"):
        path = subprocess.run(["gcc", "-print-file-name=" + lib], capture_output=True, text=True).stdout.strip()
        if os.path.isabs(path):
            names.append(path)
    return ":".join(names)


def ninja(build, *tool):
    return subprocess.run(["ninja", "-C", build, "-t"] + list(tool), capture_output=True, text=True).stdout


def build_targets(build):
    return {line.split(":")[0] for line in ninja(build, "targets", "all").splitlines()}


def target_outputs(build, target):
    """Every file the target makes or uses, relative to the build folder: its
    direct inputs and, through them, all the inputs they have."""
    found = set(ninja(build, "inputs", target).split())
    for line in ninja(build, "query", target).splitlines():
        if line.startswith("    "):
            found.add(line.strip())
    return found


def is_setup(script):
    lines = [line for line in script.splitlines() if line.strip() and not line.lstrip().startswith("#")]
    return bool(lines) and all(SETUP.match(line) for line in lines)


def expected_lines(script):
    """[(line number, holding, text)] of the prints comments, or a problem."""
    expected = []
    for number, line in enumerate(script.splitlines()):
        match = PRINTS.search(line)
        if match:
            expected.append((number, bool(match.group("holding")), match.group("text").strip().replace("<TAB>", "\t")))
        elif PRINTS_WORD.search(line):
            return None, "a prints comment in neither form: " + line
    return expected, None


def marked_script(script):
    """The block with a marker line printed before each command line, and
    the command's number for each line."""
    out, owner, continued, command = [], [], False, -1
    for number, line in enumerate(script.splitlines()):
        if not continued and line.strip() and not line.lstrip().startswith("#"):
            command = number
            out.append("printf '\\n%s\\n'" % (MARK % number))
        out.append(line)
        owner.append(command)
        continued = line.rstrip().endswith("\\")
    return "\n".join(out) + "\n", owner


def outputs_by_line(stdout):
    """{line number: its command's output lines}."""
    found, current = {}, None
    for text in stdout.split("\n"):
        match = re.fullmatch("\x1ereadme-line (\\d+)\x1e", text)
        if match:
            current = int(match.group(1))
            found[current] = []
        elif current is not None:
            found[current].append(text)
    return found


class Terminal:
    """One fresh top folder and the folder the last block ended in."""

    def __init__(self, source, build, preload):
        self.top = tempfile.mkdtemp(prefix="readme-example-")
        for entry in os.listdir(source):
            if entry not in (".git", "build", "scratch"):
                os.symlink(os.path.join(source, entry), os.path.join(self.top, entry))
        os.symlink(build, os.path.join(self.top, "build"))
        self.cwd = self.top
        self.env = dict(os.environ)
        self.prelude = "set -euo pipefail\n"
        if preload:
            self.prelude += ('node() { LD_PRELOAD="%s" ASAN_OPTIONS=detect_leaks=0 command node "$@"; }\n' % preload)
            self.env["LSAN_OPTIONS"] = "suppressions=" + os.path.join(source, "scripts", "lsan-suppressions.txt")
        self.env["VANTEL_RUNTIME_DIR"] = tempfile.mkdtemp(dir=self.top, prefix="rt-")
        os.chmod(self.env["VANTEL_RUNTIME_DIR"], 0o700)
        self.state = os.path.join(self.env["VANTEL_RUNTIME_DIR"], "cwd")

    def run(self, script):
        body = "trap 'pwd > \"%s\"' EXIT\n" % self.state + self.prelude + script
        done = subprocess.run(["bash", "-c", body], cwd=self.cwd, env=self.env, capture_output=True, text=True,
                              errors="replace", timeout=600)
        try:
            with open(self.state) as state:
                self.cwd = state.read().strip() or self.cwd
        except OSError:
            pass
        return done

    def close(self):
        shutil.rmtree(self.top, ignore_errors=True)


def check_builds(script, build, known_targets, built):
    """None when every cmake line names targets the build has; the targets
    it builds are added to `built`."""
    for line in script.splitlines():
        if line.lstrip().startswith("cmake "):
            target = TARGET.search(line.split("#")[0])
            for name in (target.group(1).split() if target else []):
                if name not in known_targets:
                    return "the README builds a target the build does not have: " + name
                built.add(name)
    return None


def run_example(script, terminal):
    """None when the example ran as the README says, else what went wrong."""
    expected, problem = expected_lines(script)
    if problem:
        return problem
    runnable = "\n".join("" if line.lstrip().startswith("cmake ") else line for line in script.splitlines())
    marked, owner = marked_script(runnable)
    done = terminal.run(marked)
    shown = re.sub("\n?\x1ereadme-line \\d+\x1e\n", "\n", done.stdout)
    if done.returncode != 0:
        return "exit status %d\n--- stdout\n%s\n--- stderr\n%s" % (done.returncode, shown[-4000:], done.stderr[-4000:])
    outputs = outputs_by_line(done.stdout)
    missing = []
    for number, holding, text in expected:
        lines = outputs.get(owner[number], [])
        if not any((text in line) if holding else (line == text) for line in lines):
            missing.append(("a line holding " if holding else "the line ") + repr(text))
    if missing:
        return "standard output lacks %s\n--- stdout\n%s" % (", ".join(missing), shown[-4000:])
    return None


def uncovered_paths(blocks, build, built):
    """The build/ paths the examples name that the targets they build do not make."""
    made = set()
    for target in built:
        made |= target_outputs(build, target)
    missing = []
    for _, script in blocks:
        for match in BUILD_PATH.finditer(script):
            path = match.group(1).rstrip("/.")
            if path and path not in made and not any(m.startswith(path + "/") for m in made):
                missing.append("build/" + path)
    return sorted(set(missing))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--only", default=None, help="run the examples whose first line holds this text")
    args = parser.parse_args()
    source, build = os.path.abspath(args.source), os.path.abspath(args.build)
    with open(os.path.join(source, "README.md")) as readme:
        blocks = examples(readme.read())
    if not blocks:
        print("no example found")
        return 1
    known = build_targets(build)
    built, failed, ran = set(), 0, 0
    for first, script in blocks:
        problem = check_builds(script, build, known, built)
        if problem:
            print("FAIL: %s\n%s" % (first, problem))
            failed += 1
    missing = uncovered_paths(blocks, build, built)
    if missing:
        print("FAIL: the README's build (targets %s) does not make %s" % (" ".join(sorted(built)) or "none",
                                                                        ", ".join(missing)))
        failed += 1
    terminal = Terminal(source, build, runtime_preload() if sanitized(build) else "")
    try:
        for first, script in blocks:
            if args.only and args.only not in first and not is_setup(script):
                continue
            ran += 1
            problem = run_example(script, terminal)
            print("%s: %s" % ("FAIL" if problem else "ok", first))
            if problem:
                failed += 1
                print(problem)
    finally:
        terminal.close()
    if ran == 0:
        print("no example found")
        return 1
    print("examples: %d ran, %d faults" % (ran, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
