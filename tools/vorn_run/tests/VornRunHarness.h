// The vorn_run test harness the test files share: the driver's and the case
// scripts' paths, the CPU levels this processor runs, a network written by a
// numpy script run at every level and thread count against numpy's arrays,
// and small networks that must fail with their message. A test built on
// run_against_numpy takes several seconds under the sanitizers: the
// sanitized driver runs the whole network once per level and thread count,
// all in one server process (VornRunServer.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorn_run_test {

std::string tool();
std::string script(const std::string& name);
void write_file(const std::string& path, const std::string& content);
// base and sse2, and avx and avx2 where the processor has them.
std::vector<std::string> levels_here();

// Whether a run on more threads must give the bits of the level's 1-thread run.
enum class ThreadBits { may_differ, identical };

// Which thread counts run at which level. every_level: 1 and 3 threads at
// every level, for layers whose thread count picks how a value is computed
// (slices sized by the thread count, so a level's vector loop meets other
// tails). split_at_top_level: 1 thread at every level, and 2 and 3 threads
// at the highest level too, for layers whose threads only share out whole
// iterations (channels, rows, fixed pieces) of the library's parallel loop:
// there a value's path is the same at every thread count, and a fault in
// sharing the work out (a chunk boundary, a lost tail, a race) shows at any
// one level on a table with cases large enough to be split.
enum class ThreadRuns { every_level, split_at_top_level };

// Runs the network the numpy script `maker` writes at the levels and thread
// counts `runs` names and compares each output with numpy's
// (check_outputs.py); the script must write more than `min_outputs`
// outputs. With ThreadBits::identical every output file of a run on more
// threads must also equal the level's 1-thread run byte for byte.
void run_against_numpy(const std::string& maker, size_t min_outputs, ThreadBits threads = ThreadBits::may_differ,
                       ThreadRuns runs = ThreadRuns::every_level);

// The same with `maker_args` after the script's folder and `switches` on
// every vorn_run command line ("--packing=off", ...).
void run_against_numpy(const std::string& maker, size_t min_outputs, ThreadBits threads,
                       const std::vector<std::string>& maker_args, const std::vector<std::string>& switches,
                       ThreadRuns runs = ThreadRuns::every_level);

// The same with one table run under each of several switch sets in turn
// ({"--packing=on"}, {"--packing=off"}, ...): numpy writes the table once
// and checks every run in one process, as the expected arrays do not
// depend on the switches.
void run_against_numpy_each(const std::string& maker, size_t min_outputs, ThreadBits threads,
                            const std::vector<std::string>& maker_args,
                            const std::vector<std::vector<std::string>>& switch_sets,
                            ThreadRuns runs = ThreadRuns::every_level);

// A small network that fails in its own way: the run must end with status 1
// and the message that names the fault, without a crash (or a sanitizer's
// report, which ends the process otherwise).
struct FailingRun {
  const char* why;
  const char* param;
  std::string weights;
  const char* message;
};

// Runs each network on the input blob `data` (0, 1, ... 9 as float32), but
// for the case "input never set".
void expect_each_run_fails(const std::vector<FailingRun>& cases);

// The same with every case run once under each switch set in turn
// ({"--level=base"}, {"--level=avx"}, ...), all in one server.
void expect_each_run_fails(const std::vector<FailingRun>& cases,
                           const std::vector<std::vector<std::string>>& switch_sets);

}  // namespace vorn_run_test
