#include "tools/vorn_run/tests/VornRunHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>

#include "nn/layers/core/CpuFeatures.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "tools/vorn_run/tests/VornRunServer.h"

namespace vorn_run_test {

using vantel::testing::ProcessResult;
using vantel::testing::runProcess;
using vantel::testing::TempDir;

std::string tool() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/vorn_run";
}

std::string script(const std::string& name) { return std::string(VORN_RUN_TEST_SCRIPTS) + "/" + name; }

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::vector<std::string> levels_here() {
  std::vector<std::string> levels = {"base", "sse2"};
  const vorn::CpuLevel level = vorn::processor_cpu_level();
  if (level == vorn::CpuLevel::avx || level == vorn::CpuLevel::avx2) levels.push_back("avx");
  if (level == vorn::CpuLevel::avx2) levels.push_back("avx2");
  return levels;
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void run_against_numpy(const std::string& maker, size_t min_outputs, ThreadBits threads, ThreadRuns runs) {
  run_against_numpy(maker, min_outputs, threads, {}, {}, runs);
}

void run_against_numpy(const std::string& maker, size_t min_outputs, ThreadBits threads,
                       const std::vector<std::string>& maker_args, const std::vector<std::string>& switches,
                       ThreadRuns runs) {
  run_against_numpy_each(maker, min_outputs, threads, maker_args, {switches}, runs);
}

void run_against_numpy_each(const std::string& maker, size_t min_outputs, ThreadBits threads,
                            const std::vector<std::string>& maker_args,
                            const std::vector<std::vector<std::string>>& switch_sets, ThreadRuns runs) {
  TempDir cases("vorn-run-cases-");
  std::vector<std::string> make = {"/usr/bin/python3", script(maker), cases.path()};
  make.insert(make.end(), maker_args.begin(), maker_args.end());
  const ProcessResult made = runProcess(make);
  ASSERT_EQ(made.status, 0) << made.describe();

  std::vector<std::string> inputs, outputs;
  std::ifstream manifest(cases.file("manifest.txt"));
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string kind, blob, file;
    fields >> kind >> blob >> file;
    if (kind == "input") inputs.push_back(blob + "=" + cases.file(file));
    if (kind == "output") outputs.push_back(blob);
  }
  ASSERT_GT(outputs.size(), min_outputs);

  // Every run's folder lives until the one numpy check of them all at the
  // end; a folder's name tells its switches and thread count in the check's
  // messages.
  std::deque<TempDir> run_folders;
  // Idle OpenMP threads sleep instead of spinning: test machines run many
  // programs at once, and spinning threads there only slow each other.
  VornRunServer server(tool(), {"OMP_WAIT_POLICY=passive"});
  std::vector<std::string> check = {"/usr/bin/python3", script("check_outputs.py"), cases.path()};
  const std::vector<std::string> levels = levels_here();
  for (const std::vector<std::string>& switches : switch_sets) {
    std::string label, shown;
    for (const std::string& s : switches) {
      label += s.substr(s.rfind("--", 0) == 0 ? 2 : 0) + "-";
      shown += ", " + s;
    }
    for (const std::string& level : levels) {
      // The 1-thread run comes first: the runs on more threads are held to its bytes.
      std::vector<std::string> thread_counts = {"1", "3"};
      if (runs == ThreadRuns::split_at_top_level)
        thread_counts =
            level == levels.back() ? std::vector<std::string>{"1", "2", "3"} : std::vector<std::string>{"1"};
      const TempDir* one_thread = nullptr;
      for (const std::string& thread_count : thread_counts) {
        SCOPED_TRACE("level " + level + ", threads " + thread_count + shown);
        const TempDir& run = run_folders.emplace_back("vorn-run-out-" + label + thread_count + "-threads-");
        std::vector<std::string> args = {"--level=" + level, "--threads=" + thread_count};
        args.insert(args.end(), switches.begin(), switches.end());
        args.push_back(cases.file("net.param"));
        args.push_back(cases.file("net.bin"));
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.push_back("--");
        for (const std::string& blob : outputs) args.push_back(blob + "=" + run.file(blob + ".npy"));
        const ProcessResult result = server.run(args);
        ASSERT_EQ(result.status, 0) << result.describe();
        EXPECT_EQ(result.err, "");
        if (one_thread == nullptr) {
          one_thread = &run;
        } else if (threads == ThreadBits::identical) {
          // Where a run on more threads must give the 1-thread run's bytes, the
          // byte comparison stands for its own numpy check.
          for (const std::string& blob : outputs)
            EXPECT_EQ(file_bytes(one_thread->file(blob + ".npy")), file_bytes(run.file(blob + ".npy")))
                << "level " << level << ": " << blob << " differs between 1 and " << thread_count << " threads";
          continue;
        }
        check.push_back(run.path());
        check.push_back(level);
      }
    }
  }
  const ProcessResult checked = runProcess(check);
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
}

void expect_each_run_fails(const std::vector<FailingRun>& cases) { expect_each_run_fails(cases, {{}}); }

void expect_each_run_fails(const std::vector<FailingRun>& cases,
                           const std::vector<std::vector<std::string>>& switch_sets) {
  TempDir dir("vorn-run-bad-");
  const std::string input = dir.file("in.npy");
  const ProcessResult made =
      runProcess({"/usr/bin/python3", "-c",
                  "import numpy as np, sys; np.save(sys.argv[1], np.arange(10, dtype=np.float32))", input});
  ASSERT_EQ(made.status, 0) << made.describe();
  // One server for the table: each case still gets a run's own status and
  // messages, a case that ends the server fails with the server's report,
  // and what the failed loads leaked is reported when the server ends.
  VornRunServer server(tool());
  for (const std::vector<std::string>& switches : switch_sets) {
    std::string shown;
    for (const std::string& s : switches) shown += " " + s;
    for (const FailingRun& c : cases) {
      SCOPED_TRACE(c.why + shown);
      write_file(dir.file("net.param"), c.param);
      write_file(dir.file("net.bin"), c.weights);
      const bool sets_input = std::string(c.why) != "input never set";
      std::vector<std::string> args = switches;
      args.push_back(dir.file("net.param"));
      args.push_back(dir.file("net.bin"));
      if (sets_input) args.push_back("data=" + input);
      args.push_back("--");
      args.push_back("out=" + dir.file("out.npy"));
      const ProcessResult result = server.run(args);
      EXPECT_EQ(result.status, 1) << result.describe();
      EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
      EXPECT_EQ(result.signal, 0);
      // A sanitizer's report also ends the run with status 1.
      EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
      EXPECT_EQ(result.err.find("runtime error"), std::string::npos) << result.err;
    }
  }
}

}  // namespace vorn_run_test
