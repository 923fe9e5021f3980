#!/usr/bin/python3
"""Runs every example of the README as written, so that the README cannot go stale.

  readme_examples_test.py --source DIR --build DIR [--only TEXT]

Every fenced block marked ```sh in README.md is one example. Each runs as a
bash script (errexit, nounset, pipefail) in a fresh folder that looks like the
top of a clone after a build into build/: every top-level entry of the source
folder is linked there, and build/ is the build folder under test. A command
line may end with a comment `# prints: TEXT`: the example's standard output
must then hold TEXT. Lines that build (`cmake ...`) are not run: the build
under test is already made, and the examples' own targets must exist in it.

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
PRINTS = re.compile(r"#\s*prints:\s*(.+)$")
TARGET = re.compile(r"--target\s+(.+)$")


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


def build_targets(build):
    out = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"], capture_output=True, text=True).stdout
    return {line.split(":")[0] for line in out.splitlines()}


def run_example(script, source, build, preload, known_targets):
    """None when the example ran as the README says, else what went wrong."""
    expected, lines = [], []
    for line in script.splitlines():
        match = PRINTS.search(line)
        if match:
            expected.append(match.group(1).strip())
        if line.lstrip().startswith("cmake "):
            target = TARGET.search(line)
            for name in (target.group(1).split() if target else []):
                if name not in known_targets:
                    return "the README builds a target the build does not have: " + name
            continue
        lines.append(line)
    folder = tempfile.mkdtemp(prefix="readme-example-")
    try:
        for entry in os.listdir(source):
            if entry not in (".git", "build"):
                os.symlink(os.path.join(source, entry), os.path.join(folder, entry))
        os.symlink(build, os.path.join(folder, "build"))
        prelude = "set -euo pipefail\n"
        if preload:
            prelude += ('node() { LD_PRELOAD="%s" ASAN_OPTIONS=detect_leaks=0 command node "$@"; }\n' % preload)
        env = dict(os.environ)
        if preload:
            env["LSAN_OPTIONS"] = "suppressions=" + os.path.join(source, "scripts", "lsan-suppressions.txt")
        env["VANTEL_RUNTIME_DIR"] = tempfile.mkdtemp(dir=folder, prefix="rt-")
        os.chmod(env["VANTEL_RUNTIME_DIR"], 0o700)
        done = subprocess.run(["bash", "-c", prelude + "\n".join(lines) + "\n"], cwd=folder, env=env,
                              capture_output=True, text=True, errors="replace", timeout=600)
        if done.returncode != 0:
            return "exit status %d\n--- stdout\n%s\n--- stderr\n%s" % (done.returncode, done.stdout[-4000:],
                                                                        done.stderr[-4000:])
        missing = [text for text in expected if text not in done.stdout]
        if missing:
            return "standard output lacks %r\n--- stdout\n%s" % (missing, done.stdout[-4000:])
        return None
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--only", default=None, help="run the examples whose first line holds this text")
    args = parser.parse_args()
    source, build = os.path.abspath(args.source), os.path.abspath(args.build)
    with open(os.path.join(source, "README.md")) as readme:
        blocks = examples(readme.read())
    if args.only:
        blocks = [b for b in blocks if args.only in b[0]]
    if not blocks:
        print("no example found")
        return 1
    preload = runtime_preload() if sanitized(build) else ""
    known = build_targets(build)
    failed = 0
    for first, script in blocks:
        problem = run_example(script, source, build, preload, known)
        print("%s: %s" % ("FAIL" if problem else "ok", first))
        if problem:
            failed += 1
            print(problem)
    print("examples: %d of %d ran as the README says" % (len(blocks) - failed, len(blocks)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
