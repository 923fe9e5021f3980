// vorn_run [--threads=N] [--level=base|sse2|avx|avx2] [--packing=on|off]
//          [--fp16-weights=on|off] MODEL.param MODEL.bin NAME=IN.npy... --
//          NAME=OUT.npy...
//
// Loads a network from its parameter and weight files, stores each named
// input blob from a float32 NumPy file, extracts each named output blob (raw
// flag 0) and writes it as a float32 NumPy file (a blob its layer left
// empty, such as a detection layer's output without detections, as an
// array of shape (0,)). --level forces the CPU level
// the layers are made for (a test switch); --threads sets the extractor's
// thread count; --packing and --fp16-weights set the network's options of
// packed blobs (default on) and float16 weight tables (default off). Messages
// go to standard error.
// Exit status: 0 success, 1 loading or running failed, 2 bad arguments or
// unreadable input files.
//
// vorn_run --serve runs many such command lines in one process, read from
// standard input (tools/command_server/CommandLineServer.h): for the test harness.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Extractor.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/Net.h"
#include "tools/command_server/CommandLineServer.h"
#include "base/cmdline/ProgramUsage.h"
#include "tools/vorn_run/NpyFile.h"

namespace {

constexpr int kSuccess = 0;
constexpr int kRunFailed = 1;
constexpr int kBadArguments = 2;

const base::ProgramUsage& program() {
  static const base::ProgramUsage usage(
      "vorn_run",
      "usage: vorn_run [--threads=N] [--level=base|sse2|avx|avx2] [--packing=on|off] [--fp16-weights=on|off]\n"
      "                MODEL.param MODEL.bin NAME=IN.npy... -- NAME=OUT.npy...\n"
      "       vorn_run --serve   (command lines from standard input)\n"
      "Loads the network, stores each named input blob from a float32 .npy file and writes each named\n"
      "output blob as one. Exit 0: success; 1: loading or running failed; 2: bad arguments or\n"
      "unreadable input files.\n");
  return usage;
}

int refuse(const std::string& argument, const char* why) { return program().refuse(argument, why, kBadArguments); }

bool split_pair(const std::string& arg, std::pair<std::string, std::string>& pair) {
  const size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size()) return false;
  pair = {arg.substr(0, eq), arg.substr(eq + 1)};
  return true;
}

bool parse_level(const std::string& text, vorn::CpuLevel& level) {
  if (text == "base") level = vorn::CpuLevel::base;
  else if (text == "sse2") level = vorn::CpuLevel::sse2;
  else if (text == "avx") level = vorn::CpuLevel::avx;
  else if (text == "avx2") level = vorn::CpuLevel::avx2;
  else return false;
  return true;
}

bool parse_switch(const std::string& text, bool& on) {
  if (text == "on")
    on = true;
  else if (text == "off")
    on = false;
  else
    return false;
  return true;
}

bool parse_threads(const std::string& text, int& threads) {
  if (text.empty() || text.size() > 4) return false;
  threads = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    threads = threads * 10 + (ch - '0');
  }
  return threads >= 1;
}

int run(int argc, char** argv) {
  if (base::ProgramUsage::asksForHelp(argc, argv)) return program().help();
  int threads = 0;
  bool level_given = false;
  vorn::CpuLevel level = vorn::CpuLevel::base;
  bool packing = true;
  bool fp16_weights = false;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0 || arg == "--") break;
    if (arg.rfind("--threads=", 0) == 0) {
      if (!parse_threads(arg.substr(10), threads)) return refuse(arg, "the thread count must be 1 to 9999");
    } else if (arg.rfind("--level=", 0) == 0) {
      if (!parse_level(arg.substr(8), level)) return refuse(arg, "the level must be base, sse2, avx or avx2");
      level_given = true;
    } else if (arg.rfind("--packing=", 0) == 0) {
      if (!parse_switch(arg.substr(10), packing)) return refuse(arg, "packing must be on or off");
    } else if (arg.rfind("--fp16-weights=", 0) == 0) {
      if (!parse_switch(arg.substr(15), fp16_weights)) return refuse(arg, "float16 weights must be on or off");
    } else {
      return refuse(arg, "unknown option");
    }
  }
  if (argc - i < 2)
    return refuse(argc - i == 1 ? argv[i] : "MODEL.param", "a parameter file and a weight file are needed");
  const std::string param_path = argv[i++];
  const std::string model_path = argv[i++];
  std::vector<std::pair<std::string, std::string>> inputs, outputs;
  bool after_separator = false;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--" && !after_separator) {
      after_separator = true;
      continue;
    }
    std::pair<std::string, std::string> pair;
    if (!split_pair(arg, pair)) return refuse(arg, "a blob is named as NAME=FILE.npy");
    (after_separator ? outputs : inputs).push_back(pair);
  }
  if (outputs.empty()) return refuse("--", "no output is named after --");
  if (level_given) {
    if (static_cast<int>(level) > static_cast<int>(vorn::processor_cpu_level())) {
      std::fprintf(stderr, "vorn_run: this processor lacks the level asked for\n");
      return kBadArguments;
    }
    // The library's test switch: layers are made, and the CPU checks answer,
    // as on a processor of that level.
    vorn::detail::set_forced_cpu_level_for_testing(static_cast<int>(level));
  }

  std::vector<vorn::Mat> tensors(inputs.size());
  for (size_t k = 0; k < inputs.size(); ++k) {
    std::string error;
    if (!vorn_run::read_npy(inputs[k].second, tensors[k], error)) {
      std::fprintf(stderr, "vorn_run: %s\n", error.c_str());
      return kBadArguments;
    }
  }

  vorn::Net net;
  // Before the weights: the layers prepare their pipelines with them.
  net.opt.enable_packed_layout = packing;
  net.opt.enable_fp16_weights = fp16_weights;
  if (net.load_param(param_path.c_str()) != 0) {
    std::fprintf(stderr, "vorn_run: cannot load %s\n", param_path.c_str());
    return kRunFailed;
  }
  if (net.load_model(model_path.c_str()) != 0) {
    std::fprintf(stderr, "vorn_run: cannot load %s\n", model_path.c_str());
    return kRunFailed;
  }
  int status = kSuccess;
  {
    vorn::Extractor ex = net.make_extractor();
    if (threads > 0) ex.set_thread_count(threads);
    for (size_t k = 0; k < inputs.size() && status == kSuccess; ++k) {
      if (ex.input(inputs[k].first.c_str(), tensors[k]) != 0) {
        // The names a user can give are the network's inputs: list them.
        std::string names;
        for (const char* name : net.input_names()) names += std::string(names.empty() ? "" : ", ") + name;
        std::fprintf(stderr, "vorn_run: the network has no blob %s (its inputs: %s)\n", inputs[k].first.c_str(),
                     names.empty() ? "none" : names.c_str());
        status = kRunFailed;
      }
    }
    tensors.clear();
    for (size_t k = 0; k < outputs.size() && status == kSuccess; ++k) {
      vorn::Mat out;
      const int result = ex.extract(outputs[k].first.c_str(), out, 0);
      if (result != 0) {
        std::fprintf(stderr, "vorn_run: extracting %s failed with %d\n", outputs[k].first.c_str(), result);
        status = kRunFailed;
        break;
      }
      std::string error;
      if (!vorn_run::write_npy(outputs[k].second, out, error)) {
        std::fprintf(stderr, "vorn_run: output %s: %s\n", outputs[k].first.c_str(), error.c_str());
        status = kRunFailed;
      }
    }
  }
  return status;
}

// A served run puts back the library's forced CPU level (--level), which a
// process of its own would drop with it. The rest of a run's settings live in
// its own Net and Extractor (thread count, packing, float16 weights) and die
// with them; the library calls no OpenMP setter, and the worker pool's
// threads, started on first need and kept, only share out a loop's
// iterations, which never changes a result.
int run_served(int argc, char** argv) {
  const int level = vorn::detail::forced_cpu_level();
  const int status = run(argc, argv);
  vorn::detail::set_forced_cpu_level_for_testing(level);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--serve") return command_server::serveCommandLines("vorn_run", run_served);
  return run(argc, argv);
}
