// What the convolution benchmarks share of their numpy reference: writing
// float inputs, running a numpy script with one BLAS thread or its default,
// reading its "name seconds" lines, and a reporter that sets numpy's time
// beside each run's after the usual table.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/testing/RunProcess.h"

namespace vorn::bench {

inline void write_floats(const std::string& path, const std::vector<float>& values) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

// A numpy script's output: seconds by name, and the BLAS it reported.
struct NumpyTimes {
  std::map<std::string, double> seconds;
  std::string blas;
};

// Runs /usr/bin/python3 with `script_and_args`, with one BLAS thread or
// numpy's default (every core). The environment's OPENBLAS_CORETYPE and
// OPENBLAS_L2_SIZE are left out of numpy's only.
inline NumpyTimes run_numpy_times(const std::vector<std::string>& script_and_args, bool one_thread) {
  std::vector<std::string> argv = {"/usr/bin/env", "-u", "OPENBLAS_CORETYPE", "-u", "OPENBLAS_L2_SIZE"};
  if (one_thread) {
    for (const char* name : {"OPENBLAS_NUM_THREADS=1", "OMP_NUM_THREADS=1", "MKL_NUM_THREADS=1"}) argv.push_back(name);
  }
  argv.push_back("/usr/bin/python3");
  for (const std::string& arg : script_and_args) argv.push_back(arg);
  const vantel::testing::ProcessResult result = vantel::testing::runProcess(argv);
  if (result.status != 0) std::fprintf(stderr, "numpy did not run: %s\n", result.describe().c_str());
  NumpyTimes times;
  std::istringstream lines(result.out);
  std::string name, value;
  while (lines >> name >> value) {
    if (name == "blas")
      times.blas = value;
    else
      times.seconds[name] = std::stod(value);
  }
  return times;
}

// "CASE threads:N" of a run's name "CASE/.../threads:N": the key that sets
// a numpy run "numpy/CASE/threads:N" beside the runs of its case.
inline std::string case_and_threads(const std::string& name) {
  const size_t at = name.find("threads:");
  if (at == std::string::npos) return "";
  return name.substr(0, name.find('/')) + " " + name.substr(at, name.find('/', at) - at);
}

// Prints, after the usual table, numpy's time over each run's for the same
// key (`key_of` of a run's name; of a numpy run's name after `numpy_prefix`),
// one `line_format` line ("%s ... %.2f") a run.
class NumpyRatioReporter : public benchmark::ConsoleReporter {
 public:
  NumpyRatioReporter(std::string numpy_prefix, std::function<std::string(const std::string&)> key_of,
                     const char* line_format)
      : prefix_(std::move(numpy_prefix)), key_of_(std::move(key_of)), line_format_(line_format) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred) ms_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::map<std::string, double> numpy;
    for (const auto& [name, ms] : ms_)
      if (is_numpy(name)) numpy[key_of_(name.substr(prefix_.size()))] = ms;
    for (const auto& [name, ms] : ms_) {
      const auto same = numpy.find(key_of_(name));
      if (is_numpy(name) || same == numpy.end()) continue;
      std::printf(line_format_, name.c_str(), same->second / ms);
    }
  }

 private:
  bool is_numpy(const std::string& name) const { return name.rfind(prefix_, 0) == 0; }

  std::string prefix_;
  std::function<std::string(const std::string&)> key_of_;
  const char* line_format_;
  std::map<std::string, double> ms_;
};

inline void numpy_time_run(benchmark::State& state, double seconds) {
  for (auto _ : state) state.SetIterationTime(seconds);
}

// Registers numpy's case times, `times_of(true)` with one BLAS thread and
// `times_of(false)` on every core (`cores`), as runs "numpy/CASE/threads:N",
// prints numpy's BLAS, and runs the benchmarks; after the table, one
// `line_format` line a run gives numpy's time over its own for the same case
// and thread count (runs named "CASE/.../threads:N").
inline void run_beside_numpy(const std::function<NumpyTimes(bool)>& times_of, int cores, const char* line_format) {
  std::string blas;
  for (bool one_thread : {true, false}) {
    const NumpyTimes run = times_of(one_thread);
    blas = run.blas;
    for (const auto& [name, seconds] : run.seconds) {
      const std::string full = "numpy/" + name + "/threads:" + std::to_string(one_thread ? 1 : cores);
      benchmark::RegisterBenchmark(full.c_str(), numpy_time_run, seconds)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Iterations(1);
    }
  }
  std::printf("numpy's BLAS: %s\n", blas.c_str());
  NumpyRatioReporter reporter("numpy/", case_and_threads, line_format);
  benchmark::RunSpecifiedBenchmarks(&reporter);
}

}  // namespace vorn::bench
