// drav_run: runs an NN framework model file on .npy inputs and writes its
// outputs as .npy files (test tooling; the operator tests run through it).
//
//   drav_run [switches] MODEL IN=FILE.npy... -- OUT=FILE.npy...
//
// IN and OUT name a graph input or output by its operand's name or as @K.
// Exit 0: outputs written; 1: the model, an input or the run failed; 2: a
// bad command line. Standard output carries results alone (--dump-passes,
// --timing); the framework's progress lines go to standard error, and only
// with --verbose.
//
//   drav_run --serve
//
// runs many such command lines in one process, read from standard input
// (tools/command_server/CommandLineServer.h): for the case scripts.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "base/cmdline/ProgramUsage.h"
#include "nn/framework/runtime/Compilation.h"
#include "nn/framework/runtime/DnnDevice.h"
#include "nn/framework/runtime/ExecuteHook.h"
#include "nn/framework/runtime/GraphPasses.h"
#include "nn/framework/runtime/Execution.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/TensorLayout.h"
#include "nn/framework/cpu/DefaultDeviceSetup.h"
#include "tools/drav_run/testing/PassDump.h"
#include "nn/framework/runtime/testing/TestOperatorKit.h"
#include "tools/command_server/CommandLineServer.h"
#include "tools/drav_run/NpyArray.h"
#include "support/ReplacementFile.h"
#include "support/FileProblem.h"

namespace {

using namespace drav;

constexpr int kModelFault = 1;
constexpr int kUsage = 2;

struct Options {
  int32_t threads = 1;
  bool layoutOptimization = false;
  bool graphOptimization = false;
  TensorLayoutKind ioLayout = TensorLayoutKind::NoLayout;
  TensorLayoutKind opLayout = TensorLayoutKind::NoLayout;
  TensorLayoutKind int8Layout = TensorLayoutKind::NoLayout;
  bool plan = true;
  bool calcShapes = false;
  bool flushDenormals = true;
  int32_t repeat = 1;
  bool dump = false;
  std::string dumpPrefix;
  bool timing = false;
  bool dumpPasses = false;
  bool verbose = false;
  std::string model;
  std::vector<std::pair<std::string, std::string>> inputs;
  std::vector<std::pair<std::string, std::string>> outputs;
  // Further runs of the same compiled model, each with its own input and
  // output files ("--next IN=... -- OUT=..."): inputs of other sizes make
  // the dynamic shapes be worked out again.
  struct Pass {
    std::vector<std::pair<std::string, std::string>> inputs;
    std::vector<std::pair<std::string, std::string>> outputs;
  };
  std::vector<Pass> passes;
};

const base::ProgramUsage& program() {
  static const base::ProgramUsage usage(
      "drav_run",
      "usage: drav_run [--threads=N] [--layout-optimization=0|1] [--graph-optimization=0|1]\n"
      "                [--io-layout=NAME] [--op-layout=NAME] [--int8-layout=NAME] [--engine]\n"
      "                [--no-plan] [--calc-shapes] [--keep-denormals] [--repeat=N]\n"
      "                [--dump=PREFIX] [--dump-passes] [--timing] [--verbose]\n"
      "                MODEL IN=FILE.npy... -- OUT=FILE.npy...\n"
      "                [--next IN=FILE.npy... -- OUT=FILE.npy...]...\n"
      "       drav_run --serve   (command lines from standard input)\n"
      "Runs MODEL on the .npy inputs and writes its outputs; IN and OUT name a graph input or output\n"
      "by its operand's name or as @K. Exit 0: outputs written; 1: the model, an input or the run\n"
      "failed; 2: a bad command line. Standard output carries results alone (--dump-passes, --timing);\n"
      "--verbose writes the framework's progress lines, --dump's among them, to standard error.\n");
  return usage;
}

// The refused argument and why; kUsage.
int usage(const std::string& argument, const std::string& why) { return program().refuse(argument, why, kUsage); }

bool parseInt(const std::string& text, int32_t low, int32_t high, int32_t& value) {
  if (text.empty() || text.size() > 9) return false;
  int64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool parseLayout(const std::string& name, TensorLayoutKind& kind) {
  for (int32_t k = 0; k < TensorLayoutKindCount; ++k) {
    if (name == GetLayoutKindName(static_cast<TensorLayoutKind>(k))) {
      kind = static_cast<TensorLayoutKind>(k);
      return true;
    }
  }
  return false;
}

// "--name=value" split; false when `arg` is not "--name=...".
bool valueOf(const std::string& arg, const char* name, std::string& value) {
  const std::string head = std::string(name) + "=";
  if (arg.compare(0, head.size(), head) != 0) return false;
  value = arg.substr(head.size());
  return true;
}

// 0 when parsed, else the exit status.
int parseCommandLine(int argc, char** argv, Options& o) {
  bool afterSeparator = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string value;
    int32_t number = 0;
    if (afterSeparator && arg == "--next") {
      afterSeparator = false;
      o.passes.emplace_back();
      continue;
    }
    if (afterSeparator) {
      const size_t eq = arg.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size()) return usage(arg, "an output is NAME=FILE.npy");
      (o.passes.empty() ? o.outputs : o.passes.back().outputs).emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
      continue;
    }
    if (arg == "--") {
      afterSeparator = true;
    } else if (arg.compare(0, 2, "--") == 0) {
      if (valueOf(arg, "--threads", value)) {
        if (!parseInt(value, 1, 64, o.threads)) return usage(arg, "the thread count must be 1 to 64");
      } else if (valueOf(arg, "--layout-optimization", value) || valueOf(arg, "--graph-optimization", value)) {
        if (value != "0" && value != "1") return usage(arg, "the value must be 0 or 1");
        (arg[2] == 'l' ? o.layoutOptimization : o.graphOptimization) = value == "1";
      } else if (valueOf(arg, "--io-layout", value)) {
        if (!parseLayout(value, o.ioLayout)) return usage(arg, "unknown layout");
      } else if (valueOf(arg, "--op-layout", value)) {
        if (!parseLayout(value, o.opLayout)) return usage(arg, "unknown layout");
      } else if (valueOf(arg, "--int8-layout", value)) {
        if (!parseLayout(value, o.int8Layout)) return usage(arg, "unknown layout");
      } else if (arg == "--engine") {
        // The barcode engine's compile settings.
        o.layoutOptimization = true;
        o.graphOptimization = false;
        o.ioLayout = TensorLayoutKind::NHWC;
        o.opLayout = TensorLayoutKind::NCHW;
        o.int8Layout = TensorLayoutKind::NHWCc4;
      } else if (arg == "--no-plan") {
        o.plan = false;
      } else if (arg == "--calc-shapes") {
        o.calcShapes = true;
      } else if (arg == "--keep-denormals") {
        o.flushDenormals = false;
      } else if (valueOf(arg, "--repeat", value)) {
        if (!parseInt(value, 1, 1000, number)) return usage(arg, "the repeat count must be 1 to 1000");
        o.repeat = number;
      } else if (valueOf(arg, "--dump", value)) {
        o.dump = true;
        o.dumpPrefix = value;
      } else if (arg == "--timing") {
        o.timing = true;
      } else if (arg == "--dump-passes") {
        o.dumpPasses = true;
      } else if (arg == "--verbose") {
        o.verbose = true;
      } else {
        return usage(arg, "unknown option");
      }
    } else if (o.model.empty()) {
      o.model = arg;
    } else {
      const size_t eq = arg.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size()) return usage(arg, "an input is NAME=FILE.npy");
      (o.passes.empty() ? o.inputs : o.passes.back().inputs).emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    }
  }
  if (o.model.empty()) return usage("MODEL", "no model is given");
  if (o.outputs.empty()) return usage("OUT=FILE.npy", "no output is given");
  for (const Options::Pass& pass : o.passes) {
    if (pass.outputs.empty()) return usage("--next", "no output after --next");
  }
  return 0;
}

int fail(const char* step, const Status& status) {
  const size_t n = status.ItemCount();
  const uint32_t code = n > 0 ? status.Code(0) : 0;
  const std::string text = n > 0 ? status.Message(0) : std::string();
  std::fprintf(stderr, "drav_run: %s failed: 0x%08X %s\n", step, code, text.c_str());
  return kModelFault;
}

int failOperand(const char* which, const std::string& name, const std::string& why) {
  std::fprintf(stderr, "drav_run: %s %s: %s\n", which, name.c_str(), why.c_str());
  return kModelFault;
}

// The operand index of graph list entry `name` (an operand name or @K), or -1.
int32_t resolve(const std::string& name, const std::vector<int32_t>& list, const std::vector<DnnRWOperand>& operands) {
  if (name[0] == '@') {
    int32_t k = 0;
    if (!parseInt(name.substr(1), 0, 1 << 30, k) || static_cast<size_t>(k) >= list.size()) return -1;
    return list[static_cast<size_t>(k)];
  }
  for (const int32_t idx : list) {
    if (idx >= 0 && static_cast<size_t>(idx) < operands.size() && operands[static_cast<size_t>(idx)].name == name) {
      return idx;
    }
  }
  return -1;
}

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int run(const Options& o) {
  using Clock = std::chrono::steady_clock;
  // The framework's progress lines would mix with the results on standard
  // output. The loggers are the calling thread's, so a served run sets them
  // again for each command line.
  drav::logging::RouteProgressLinesToStderr(o.verbose);
  DnnDevice device;
  if (!drav::cpu::SetUpDnnDevice(device, nullptr, nullptr)) return 1;
  drav::testing::RegisterTestOperatorKit(device);
  if (o.dumpPasses) drav::testing::InstallPassDump(stdout);

  auto start = Clock::now();
  DnnModel model;
  if (!model.Load(o.model.c_str(), true)) {
    // The loader says what is wrong inside a file; a file that cannot be
    // read at all (missing, a folder) gets the system's reason here.
    const std::string problem = support::localFileProblem(o.model);
    std::fprintf(stderr, "drav_run: cannot load %s%s%s\n", o.model.c_str(), problem.empty() ? "" : ": ",
                 problem.c_str());
    return kModelFault;
  }
  const double loadMs = msSince(start);

  DnnCompileOptions options;
  options.dataKind = StorageDataKind::Fp32;
  options.layoutOptimization = o.layoutOptimization ? 1 : 0;
  options.graphOptimization = o.graphOptimization ? 1 : 0;
  options.planMemory = o.plan ? 1 : 0;
  options.calcShapes = o.calcShapes ? 1 : 0;
  options.threads = o.threads;
  DnnLayoutRequirement requirement;
  requirement.ioLayout = {o.ioLayout, o.ioLayout == TensorLayoutKind::NoLayout ? DeviceKind::Any : DeviceKind::CPU,
                          o.ioLayout == TensorLayoutKind::NoLayout ? StorageDataKind::Any : StorageDataKind::Fp32};
  requirement.defaultLayout = {o.opLayout, o.opLayout == TensorLayoutKind::NoLayout ? DeviceKind::Any : DeviceKind::CPU,
                               o.opLayout == TensorLayoutKind::NoLayout ? StorageDataKind::Any : StorageDataKind::Fp32};
  requirement.int8Layout = {o.int8Layout,
                            o.int8Layout == TensorLayoutKind::NoLayout ? DeviceKind::Any : DeviceKind::CPU,
                            o.int8Layout == TensorLayoutKind::NoLayout ? StorageDataKind::Any : StorageDataKind::S8};

  start = Clock::now();
  DnnCompilation compilation(&device);
  Status status = compilation.Compile(model, requirement, options);
  if (!status.IsOk()) return fail("compile", status);
  compilation.Model().ReleaseUnusedROData();
  const double compileMs = msSince(start);

  start = Clock::now();
  DnnExecution execution;
  DnnExecutionOptions executionOptions;
  executionOptions.flushDenormals = o.flushDenormals ? 1 : 0;
  executionOptions.maskFpExceptions = 1;
  executionOptions.implFlags[0] = 1;
  executionOptions.implFlags[1] = 1;
  executionOptions.implFlags[2] = 0;
  status = execution.Create(&compilation, executionOptions);
  if (!status.IsOk()) return fail("create", status);
  const double createMs = msSince(start);

  const DnnModel& compiled = compilation.Model();
  DnnWorkspace& workspace = execution.Workspace();
  DnnDebugDumpHook dumpHook(o.dumpPrefix);
  dumpHook.SetEnabled(true);
  std::vector<double> runMs;
  // One pass: its inputs loaded (reshaping the operands), the model run,
  // its outputs written. 0 when it went through, else the exit status.
  auto runPass = [&](const std::vector<std::pair<std::string, std::string>>& passInputs,
                     const std::vector<std::pair<std::string, std::string>>& passOutputs) -> int {
    std::vector<int32_t> given;
    for (const auto& [name, path] : passInputs) {
      const int32_t idx = resolve(name, compiled.inputs, compiled.readWriteOperands);
      if (idx < 0) return failOperand("input", name, "no graph input of that name");
      if (std::find(given.begin(), given.end(), idx) != given.end()) return failOperand("input", name, "given twice");
      given.push_back(idx);
      drav_run::NpyArray array;
      std::string why;
      if (!drav_run::ReadNpy(path, array, why)) return failOperand("input", name, why);
      const DnnRWOperand& operand = compiled.readWriteOperands[static_cast<size_t>(idx)];
      if (array.dataKind != operand.tensorParams.dataKind) {
        return failOperand("input", name,
                           std::string("dtype ") + GetDataKindName(array.dataKind) + " differs from the operand's " +
                               GetDataKindName(operand.tensorParams.dataKind));
      }
      TensorShape shape;
      std::vector<int32_t> dims(array.shape.begin(), array.shape.end());
      if (!shape.Set(static_cast<int32_t>(dims.size()), dims.data())) return failOperand("input", name, "bad shape");
      if (!workspace.ReshapeRWOperand(idx, shape)) return failOperand("input", name, "cannot take this shape");
      CpuBufferTensor& tensor = workspace.GetRWTensor(idx);
      if (tensor.Data() == nullptr && !array.bytes.empty()) return failOperand("input", name, "no host storage");
      const uint64_t bytes = static_cast<uint64_t>(tensor.mShape.Count()) * GetDataKindSize(tensor.mDataKind);
      if (bytes != array.bytes.size()) return failOperand("input", name, "size differs from the operand's storage");
      if (!array.bytes.empty()) std::memcpy(tensor.Data(), array.bytes.data(), array.bytes.size());
    }
    for (size_t k = 0; k < compiled.inputs.size(); ++k) {
      if (std::find(given.begin(), given.end(), compiled.inputs[k]) == given.end()) {
        return failOperand("input", "@" + std::to_string(k), "not given");
      }
    }
    std::vector<int32_t> outputs;
    for (const auto& [name, path] : passOutputs) {
      const int32_t idx = resolve(name, compiled.outputs, compiled.readWriteOperands);
      if (idx < 0) return failOperand("output", name, "no graph output of that name");
      outputs.push_back(idx);
    }

    for (int32_t r = 0; r < o.repeat; ++r) {
      start = Clock::now();
      status = execution.Start(true, o.dump ? &dumpHook : nullptr);
      if (!status.IsOk()) return fail("run", status);
      if (!execution.Submit() || !execution.Wait()) return fail("run", Status());
      runMs.push_back(msSince(start));
    }

    for (size_t i = 0; i < outputs.size(); ++i) {
      const std::string& path = passOutputs[i].second;
      // A write that fails part way leaves an existing file as it was.
      support::ReplacementFile file(path);
      std::string problem;
      if (!file.open(problem))
        return failOperand("output", passOutputs[i].first, "cannot write " + path + ": " + problem);
      if (!workspace.DumpRWTensor(outputs[i], file.writePath().c_str())) {
        return failOperand("output", passOutputs[i].first, "cannot write " + path);
      }
      if (!file.commit(problem))
        return failOperand("output", passOutputs[i].first, "cannot write " + path + ": " + problem);
    }
    return 0;
  };
  if (const int rc = runPass(o.inputs, o.outputs); rc != 0) return rc;
  for (const Options::Pass& pass : o.passes) {
    if (const int rc = runPass(pass.inputs, pass.outputs); rc != 0) return rc;
  }
  if (o.timing) {
    std::sort(runMs.begin(), runMs.end());
    const size_t n = runMs.size();
    const double median = n % 2 == 1 ? runMs[n / 2] : (runMs[n / 2 - 1] + runMs[n / 2]) / 2.0;
    std::printf(
        "drav_run: timing load_ms=%.3f compile_ms=%.3f create_ms=%.3f run_ms_min=%.3f run_ms_median=%.3f runs=%zu\n",
        loadMs, compileMs, createMs, runMs.front(), median, n);
  }
  return 0;
}

int runCommandLine(int argc, char** argv) {
  if (base::ProgramUsage::asksForHelp(argc, argv)) return program().help();
  Options options;
  if (const int status = parseCommandLine(argc, argv, options); status != 0) return status;
  // A failed allocation anywhere ends the run with a message, never a signal.
  try {
    return run(options);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "drav_run: run failed: out of memory\n");
    return kModelFault;
  }
}

// A served run puts back the graph-pass table (--dump-passes wraps it) that
// a process of its own would drop with it. The framework's worker pool stays:
// its workers keep the floating-point modes of the run that started them, so
// the case scripts give runs on more than one thread a process of their own.
int runServed(int argc, char** argv) {
  const DnnGraphPasses passes = GetGraphPasses();
  const int status = runCommandLine(argc, argv);
  RegisterGraphPasses(passes);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--serve") == 0)
    return command_server::serveCommandLines("drav_run", runServed);
  return runCommandLine(argc, argv);
}
