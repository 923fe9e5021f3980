// vorn_run where a file is named by something else than a regular file: a
// folder, a FIFO, and an output whose write is cut part way. Each ends with
// the documented status and a message that names the file, and a failed
// write leaves an existing output as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "tools/vorn_run/tests/FedFifo.h"
#include "tools/vorn_run/tests/VornRunHarness.h"

namespace {

using vantel::testing::ProcessResult;
using vantel::testing::readFileBytes;
using vantel::testing::runProcess;
using vantel::testing::TempDir;
using vorn_run_test::FedFifo;
using vorn_run_test::tool;
using vorn_run_test::write_file;

std::vector<std::string> listing(const std::string& folder) {
  const ProcessResult ls = runProcess({"/bin/ls", "-A", folder});
  std::vector<std::string> names;
  std::istringstream lines(ls.out);
  for (std::string name; std::getline(lines, name);) names.push_back(name);
  return names;
}

class VornRunFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(param, "7767517\n2 2\nInput in 0 1 data\nNoop n 1 1 data out\n");
    write_file(weights, "");
    const ProcessResult made = runProcess({"/usr/bin/python3", "-c",
                                           "import numpy as np, sys\n"
                                           "np.save(sys.argv[1], np.arange(10, dtype=np.float32))\n"
                                           "np.save(sys.argv[2], np.ones((256, 256), np.float32))\n",
                                           input, dir.file("big.npy")});
    ASSERT_EQ(made.status, 0) << made.describe();
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  }

  TempDir dir{"vorn-run-files-"};
  const std::string param = dir.file("net.param");
  const std::string weights = dir.file("net.bin");
  const std::string input = dir.file("in.npy");
  const std::string folder = dir.file("folder");
};

TEST_F(VornRunFiles, AFolderIsNamedAsOne) {
  struct Case {
    const char* why;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"parameters", {folder, weights, "data=" + input}, 1, "fopen " + folder + " failed: Is a directory"},
      {"weights", {param, folder, "data=" + input}, 1, "fopen " + folder + " failed: Is a directory"},
      {"input", {param, weights, "data=" + folder}, 2, "cannot open " + folder + ": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> argv = {tool()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {"--", "out=" + dir.file("out.npy")});
    const ProcessResult result = runProcess(argv);
    EXPECT_EQ(result.status, c.status) << result.describe();
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
}

// An input through a pipe is read as far as its header says, as a file is.
TEST_F(VornRunFiles, AnInputThroughAFifoRunsAsFromAFile) {
  const ProcessResult plain = runProcess({tool(), param, weights, "data=" + input, "--", "out=" + dir.file("a.npy")});
  ASSERT_EQ(plain.status, 0) << plain.describe();
  {
    FedFifo fifo(dir.file("in.fifo"), readFileBytes(input));
    const ProcessResult piped =
        runProcess({tool(), param, weights, "data=" + fifo.path(), "--", "out=" + dir.file("b.npy")});
    EXPECT_EQ(piped.status, 0) << piped.describe();
  }
  EXPECT_TRUE(readFileBytes(dir.file("b.npy")) == readFileBytes(dir.file("a.npy"))) << "the outputs differ";
  // Its header claims ten floats; four bytes come.
  const std::string whole = readFileBytes(input);
  FedFifo fifo(dir.file("short.fifo"), whole.substr(0, whole.size() - 36));
  const ProcessResult cut =
      runProcess({tool(), param, weights, "data=" + fifo.path(), "--", "out=" + dir.file("c.npy")});
  EXPECT_EQ(cut.status, 2) << cut.describe();
  EXPECT_NE(cut.err.find(fifo.path() + ": data cut short: 4 of 40 bytes"), std::string::npos) << cut.err;
}

// A write cut by the file-size limit (SIGXFSZ ignored, so that the write
// fails) ends with status 1 and leaves the existing output and its folder
// as they were.
TEST_F(VornRunFiles, AnOutputCutPartWayLeavesTheOldFile) {
  const std::string old = dir.file("old.npy");
  write_file(old, readFileBytes(input));
  const std::vector<std::string> before = listing(dir.path());
  const ProcessResult result = runProcess({"/usr/bin/python3", "-c",
                                           "import resource, signal, subprocess, sys\n"
                                           "def cap():\n"
                                           "    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
                                           "    resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))\n"
                                           "r = subprocess.run(sys.argv[1:], preexec_fn=cap)\n"
                                           "sys.exit(r.returncode if r.returncode >= 0 else 100)\n",
                                           tool(), param, weights, "data=" + dir.file("big.npy"), "--", "out=" + old});
  EXPECT_EQ(result.status, 1) << result.describe();
  EXPECT_NE(result.err.find("vorn_run: output out: cannot write " + old), std::string::npos) << result.err;
  EXPECT_TRUE(readFileBytes(old) == readFileBytes(input)) << "the old output changed";
  EXPECT_EQ(listing(dir.path()), before);
}

}  // namespace
