#!/usr/bin/python3
"""The Python scripts of scripts/ on folders and files that are not what they
ask for, on endless inputs and on output that cannot be written: each says
why and fails (no traceback, no success on nothing), within bounded memory,
and leaves the user's files as they were.

  script_inputs_test.py SOURCE_DIR
"""
import os
import resource
import signal
import subprocess
import sys
import tempfile

SOURCE = os.path.abspath(sys.argv[1])
SCRIPTS = os.path.join(SOURCE, "scripts")
failures = []


def run(argv, stdout=subprocess.PIPE, memory=None, file_size=None, cwd=None):
    def limits():
        # A script that takes an endless input whole fails here, not the machine.
        if memory:
            resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
        if file_size is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))

    return subprocess.run(["/usr/bin/python3"] + argv, stdout=stdout, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          preexec_fn=limits, cwd=cwd, timeout=300)


def expect(what, result, status, reason):
    err = result.stderr.decode("utf-8", "replace")
    if result.returncode != status or reason not in err or "Traceback" in err:
        failures.append("%s: status %d, said %r" % (what, result.returncode, err[-800:]))


def script(name):
    return os.path.join(SCRIPTS, name)


def executable(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


with tempfile.TemporaryDirectory() as work:
    full = open("/dev/full", "wb")
    users = os.path.join(work, "users")
    os.makedirs(users)
    with open(os.path.join(users, "notes.txt"), "w") as f:
        f.write("the user's\n")
    # A folder of another CMake project: configuring it would write into it.
    project = os.path.join(work, "project")
    os.makedirs(project)
    with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
        f.write("cmake_minimum_required(VERSION 3.20)\nproject(other NONE)\n")
    # A configured build folder with nothing built yet.
    build = os.path.join(work, "build")
    os.makedirs(os.path.join(build, "bin"))
    open(os.path.join(build, "CMakeCache.txt"), "w").close()

    # The include and unity-batch checks want a configured build folder; a
    # folder without batches used to pass for a clean build.
    for name in ("check-includes.py", "check-unity-batches.py"):
        for what, folder in (("a missing folder", os.path.join(work, "missing")),
                             ("a file", os.path.join(users, "notes.txt")), ("a plain folder", users),
                             ("another project's source folder", project)):
            expect("%s --build %s" % (name, what), run([script(name), "--build", folder]), 2,
                   "no configured build folder")
    if os.listdir(project) != ["CMakeLists.txt"]:
        failures.append("check-includes.py configured another project's folder: %s" % os.listdir(project))
    expect("check-includes.py into a full disk", run([script("check-includes.py")], stdout=full), 2,
           "cannot write the report: No space left on device")
    expect("check-unity-batches.py into a full disk", run([script("check-unity-batches.py"), "--build", build],
                                                          stdout=full), 2,
           "cannot write the report: No space left on device")

    # The GoogleTest summary: a folder where a report should be is an
    # unreadable report; a full disk is said.
    reports = os.path.join(work, "reports")
    os.makedirs(os.path.join(reports, "prog.Suite.xml"))
    summary = run([script("lib/gtest_reports.py"), reports])
    if summary.returncode != 0 or b"unreadable report: " not in summary.stdout or b"Traceback" in summary.stderr:
        failures.append("gtest_reports.py on a folder named as a report: %d %r" % (summary.returncode,
                                                                                    summary.stderr[-800:]))
    expect("gtest_reports.py into a full disk", run([script("lib/gtest_reports.py"), reports], stdout=full), 1,
           "cannot write the summary: No space left on device")

    # The profile report: /dev/zero as the ninja log, a missing one, a full disk.
    ninja_log = os.path.join(work, "ninja_log")
    with open(ninja_log, "w") as f:
        f.write("# ninja log v5\n0\t1500\t0\tlib/CMakeFiles/a.dir/a.cpp.o\tff\n")
    junit = os.path.join(work, "junit.xml")
    with open(junit, "w") as f:
        f.write('<testsuite><testcase name="prog.Suite" time="1.5"/></testsuite>')
    stages = ["--gtest-reports", reports, "--configure", "1", "--build", "1", "--discovery", "1", "--tests", "1",
              "--cores", "2"]
    report = [script("lib/ci_profile_report.py")]
    expect("ci_profile_report.py --ninja-log /dev/zero",
           run(report + ["--ninja-log", "/dev/zero", "--junit", junit] + stages, memory=1 << 30), 1, "not a ninja log")
    expect("ci_profile_report.py --junit missing",
           run(report + ["--ninja-log", ninja_log, "--junit", os.path.join(work, "missing")] + stages), 1,
           "No such file or directory")
    expect("ci_profile_report.py into a full disk",
           run(report + ["--ninja-log", ninja_log, "--junit", junit] + stages, stdout=full), 1,
           "cannot write the report: No space left on device")

    # The campaign: a work folder that is a file, no workers, no build, a
    # build without the drivers, seeds that cannot be written, a full disk
    # under the summary (with stand-in drivers that pass every input).
    campaign = [script("malformed-input-campaign.py"), "--only", "media", "--media", "1"]
    for what, args, reason in (
            ("a file as the work folder", ["--build", build, "--work", os.path.join(users, "notes.txt")],
             "not a folder"),
            ("no workers", ["--build", build, "--jobs", "0"], "invalid positive value"),
            ("no build", ["--build", users], "no build folder"),
            ("a build without the drivers", ["--build", build, "--work", os.path.join(work, "c1")],
             "the build lacks " + os.path.join(build, "bin", "media_decode"))):
        expect("malformed-input-campaign.py with %s" % what, run(campaign + args), 2, reason)
    expect("malformed-input-campaign.py under a file size limit",
           run(campaign + ["--build", build, "--work", os.path.join(work, "c2")], file_size=4096), 1,
           "cannot make the seed inputs: ffmpeg")
    stubs = os.path.join(work, "stubs")
    os.makedirs(os.path.join(stubs, "bin"))
    for driver in ("media_probe", "media_decode"):
        executable(os.path.join(stubs, "bin", driver), "#!/bin/sh\nexit 0\n")
    expect("malformed-input-campaign.py into a full disk",
           run(campaign + ["--build", stubs, "--work", os.path.join(work, "c3")], stdout=full), 2,
           "cannot write the summary")

    # The PDF417 table generator: a write cut short keeps the old tables; a
    # switch names no output file.
    tables = os.path.join(work, "SymbolTables.cpp")
    with open(os.path.join(SOURCE, "barcode/symbologies/pdf417/SymbolTables.cpp"), "rb") as f:
        original = f.read()
    with open(tables, "wb") as f:
        f.write(original)
    expect("gen-pdf417-symbol-tables.py under a file size limit",
           run([script("gen-pdf417-symbol-tables.py"), tables], file_size=16384), 1, "File too large")
    with open(tables, "rb") as f:
        if f.read() != original:
            failures.append("gen-pdf417-symbol-tables.py cut the existing tables short")
    leftovers = sorted(set(os.listdir(work)) - {"users", "project", "build", "reports", "ninja_log", "junit.xml",
                                                "c1", "c2", "c3", "stubs", "SymbolTables.cpp"})
    if leftovers:
        failures.append("gen-pdf417-symbol-tables.py left %s beside its output" % leftovers)
    expect("gen-pdf417-symbol-tables.py --bogus", run([script("gen-pdf417-symbol-tables.py"), "--bogus"], cwd=work),
           2, "usage:")
    if os.path.exists(os.path.join(work, "--bogus")):
        failures.append("gen-pdf417-symbol-tables.py wrote a file named --bogus")

    with open(os.path.join(users, "notes.txt")) as f:
        if f.read() != "the user's\n":
            failures.append("the user's file was changed")

for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
