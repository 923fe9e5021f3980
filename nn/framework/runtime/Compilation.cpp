/*
 * Turns a copy of a model into a list of compiled kernels and a memory plan. Compile clears the
 * earlier result, lets the CPU implementation prepare, runs CompileModel and marks success last.
 * CompileModel works on mModel in a fixed sequence: order, data kinds, optional graph passes,
 * layouts, order again, channel blocks, read-only operands, shapes, kernels, memory. Later stages
 * read what earlier ones wrote there, and the first failure ends the run with a failed status.
 * AddKernel appends to mKernels in operator order, so kernel i belongs to operator i.
 */
#include "nn/framework/runtime/Compilation.h"

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/DnnDevice.h"
#include "nn/framework/runtime/GraphPasses.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/MemoryPlanner.h"
#include "nn/framework/runtime/PerformanceCounter.h"

// A failed status of `code` whose message is the streamed `text`; built
// here so that its stack begins with the failing step's function.
#define DRAV_RETURN_FAILURE(code, text) \
  do {                                  \
    ::drav::Status failure(code);       \
    *failure.Stream() << text;          \
    return failure;                     \
  } while (false)

namespace drav {

namespace {

double elapsedMs(int64_t start, int64_t frequency) {
  // Elapsed ticks are divided by ticks per second: 2500 ticks at a frequency of 1000000 give 2.5
  // ms. A frequency of zero or less gives 0.0 instead of a division by zero.
  const int64_t elapsed = GetPerformanceCounter().Ticks() - start;
  return frequency > 0 ? static_cast<double>(elapsed) * 1000.0 / static_cast<double>(frequency) : 0.0;
}

// True for a layout equal to a default-constructed one, which stands for a requirement that asks
// for nothing.
bool isAllZero(const DnnPhyscLayout& layout) { return layout == DnnPhyscLayout(); }

// Layout lists of the CPU: an unset device kind becomes the CPU, and an
// empty list one entry that says only that.
void assignCpuDevice(std::vector<DnnPhyscLayout>& layouts) {
  if (layouts.empty()) {
    layouts.push_back({TensorLayoutKind::NoLayout, DeviceKind::CPU, StorageDataKind::Any});
    return;
  }
  for (DnnPhyscLayout& layout : layouts) {
    if (layout.deviceKind == DeviceKind::Any) layout.deviceKind = DeviceKind::CPU;
  }
}

}  // namespace

Status DnnCompilation::Compile(const DnnModel& model, const DnnLayoutRequirement& requirement,
                               const DnnCompileOptions& options) {
  // Cleared before the first possible return and set again only at the end, so a failure below
  // leaves IsCompiled false.
  mCompiled = false;
  // Binding hands kernels the addresses of mModel's operators and of mMemoryRequirements, so they
  // are dropped before either is emptied.
  mKernels.clear();
  mMemoryRequirements.sizes.clear();
  mMemoryRequirements.aliases.clear();
  mMemoryPlan.Clear();
  mTuningTable.clear();
  mExecutionOrder.clear();
  mModel.Clear();
  if (mDevice == nullptr) DRAV_RETURN_FAILURE(compile_status::OrderOrLayout, "Failed in Cpu PreCreate()");
  if (mDevice->CpuImpl() != nullptr) mCpuImpl = mDevice->CpuImpl()->CreateCompilationImpl(*this);
  mOptions = options;
  if (mCpuImpl != nullptr && !mCpuImpl->PreCreate(mOptions)) {
    DRAV_RETURN_FAILURE(compile_status::OrderOrLayout, "Failed in Cpu PreCreate()");
  }
  Status status = CompileModel(model, requirement, mDevice->ChannelBlockWidth(), *mDevice, mOptions.dataKind,
                               mOptions.planMemory != 0);
  if (!status.IsOk()) return status;
  if (mCpuImpl != nullptr && !mCpuImpl->PostCreate()) {
    DRAV_RETURN_FAILURE(compile_status::OrderOrLayout, "Failed in Cpu PostCreate()");
  }
  mCompiled = true;
  return Status();
}

// Besides its parameters this works from mOptions, mDevice and the relayout members. It appends to
// mKernels without clearing it, which Compile does beforehand; leftover kernels would shift kernel
// indexes away from operator indexes.
Status DnnCompilation::CompileModel(const DnnModel& model, const DnnLayoutRequirement& requirement,
                                    int32_t channelBlockWidth, const DnnDevice& device, StorageDataKind defaultDataKind,
                                    bool planMemory) {
  PerformanceCounter& counter = GetPerformanceCounter();
  const int64_t frequency = counter.Frequency();
  mModel.Assign(model);
  DRAV_LOG(Info) << "DNN optimizing model";
  int64_t start = counter.Ticks();

  if (!mModel.FillExecutionOrder(mExecutionOrder, false)) {
    DRAV_RETURN_FAILURE(compile_status::OrderOrLayout, "Failed in FillExecutionOrder()");
  }
  for (const int32_t i : mModel.inputs) {
    if (!mModel.IsRWOperandIndexValid(i)) DRAV_RETURN_FAILURE(compile_status::BadIndex, "Illegal operand index: " << i);
    // A reference into the model copy: inputs left as AnyFloat get the default kind before the
    // data kinds are calculated.
    StorageDataKind& kind = mModel.readWriteOperands[static_cast<size_t>(i)].tensorParams.dataKind;
    if (kind == StorageDataKind::AnyFloat) kind = defaultDataKind;
  }
  if (!mModel.CalculateDataKinds(mExecutionOrder, defaultDataKind)) {
    DRAV_RETURN_FAILURE(compile_status::DataKinds, "Failed to calculate data kinds in round #1");
  }

  const DnnGraphPasses& passes = GetGraphPasses();
  if (mOptions.layoutOptimization != 0 && mOptions.graphOptimization != 0) {
    // Per-operator layouts are matched to operators by position, and the passes below may change
    // the operator list, so the two cannot be combined.
    if (!requirement.perOperator.empty()) {
      DRAV_RETURN_FAILURE(compile_status::GraphPass,
                          "Layout requirement specification is NOT supported when fill graph optimizations are "
                          "enabled");
    }
    const struct {
      DnnGraphPasses::ModelPass pass;
      const char* message;
    } modelPasses[] = {
        {passes.removeTrivialOperators, "Failed in RemoveTrivialOperators()"},
        {passes.matchShuffleCh, "Failed in MatchShuffleCh()"},
        {passes.mergeScale2BN, "Failed in MergeScale2BN()"},
        {passes.mergeBN2Conv, "Failed in MergeBN2Conv()"},
        {passes.mergeBN2FullCon, "Failed in MergeBN2FullCon()"},
        {passes.removeOrphanROOperands, "Failed in RemoveOrphanROOperands()"},
        {passes.fuseActivation, "Failed in FuseActivation()"},
        {passes.insertQuantize, "Failed in InsertQuantize()"},
    };
    // Passes run in table order, each on the model the previous one left; the first that fails
    // ends the compilation with its own message.
    for (const auto& step : modelPasses) {
      if (!step.pass(mModel)) DRAV_RETURN_FAILURE(compile_status::GraphPass, step.message);
    }
    const IFnIsSupportOperator acceptsEverything;
    if (!passes.mergeQuantize(mModel, acceptsEverything)) {
      DRAV_RETURN_FAILURE(compile_status::GraphPass, "Failed in MergeQuantize()");
    }
    // Relayouts left by the quantization passes take their layout from
    // the relayout pass.
    for (DnnOperator& op : mModel.operators) {
      if (op.kind == static_cast<int32_t>(OperatorKind::ReLayout)) {
        op.physcLayoutsHash.layoutKind = TensorLayoutKind::NoLayout;
      }
    }
  }

  // Copied because the caller's requirement is const, while resolving and the fallback below write
  // to it.
  DnnLayoutRequirement layouts = requirement;
  // Runs after the passes above have settled the operator list: it gives perOperator one entry per
  // operator, which the indexing by i below relies on.
  if (!ResolveOperatorLayouts(layouts, mModel.operators)) DRAV_RETURN_FAILURE(compile_status::OrderOrLayout, "");

  // Without layout optimization the relayout pass does not run, so nothing would insert
  // conversions: a requested layout is refused, unset devices become the CPU, and the layouts are
  // deduced from the model.
  if (mOptions.layoutOptimization == 0) {
    if (!isAllZero(layouts.ioLayout)) {
      DRAV_RETURN_FAILURE(compile_status::OrderOrLayout, "No layout requirement for input/output");
    }
    assignCpuDevice(mModel.inLayouts);
    assignCpuDevice(mModel.outLayouts);
    for (size_t i = 0; i < mModel.operators.size(); ++i) {
      if (!isAllZero(layouts.perOperator[i])) {
        DRAV_RETURN_FAILURE(compile_status::OrderOrLayout, "No layout requirement for Op[" << i << "]");
      }
      DnnOperator& op = mModel.operators[i];
      assignCpuDevice(op.inLayouts);
      assignCpuDevice(op.outLayouts);
      if (op.physcLayoutsHash.deviceKind == DeviceKind::Any) op.physcLayoutsHash.deviceKind = DeviceKind::CPU;
    }
    // No graph pass has run on this path, so the first execution order still matches the
    // operators.
    if (!mModel.DeducePhyscLayouts(mExecutionOrder)) {
      DRAV_RETURN_FAILURE(compile_status::OrderOrLayout, "Failed to deduce physical layouts");
    }
  }

  // Operators the device cannot run as asked fall back to channels-last.
  for (size_t i = 0; i < mModel.operators.size(); ++i) {
    const DnnOperator& op = mModel.operators[i];
    const auto layoutKind = static_cast<int32_t>(op.physcLayoutsHash.layoutKind);
    if (layoutKind == 0) continue;
    DRAV_CHECK(layoutKind >= 0 && layoutKind < TensorLayoutKindCount);
    DnnPhyscLayout& wanted = layouts.perOperator[i];
    if (wanted.layoutKind == TensorLayoutKind::NoLayout) continue;
    const int32_t rank = GetLayoutRank(GetCanonicalLayoutKind(op.physcLayoutsHash.layoutKind));
    // The device is asked about a copy, so the operator in the model keeps its own layout. A
    // wanted data kind of Any is replaced by the operator's own for the question.
    DnnOperator candidate = op;
    candidate.physcLayoutsHash = wanted;
    if (wanted.dataKind == StorageDataKind::Any) candidate.physcLayoutsHash.dataKind = op.physcLayoutsHash.dataKind;
    if (device.IsSupportOperator(candidate, mModel.readWriteOperands)) continue;
    const TensorLayoutKind channelsLast = GetLayoutKindForRank(rank, TensorLayoutKind::NHWC);
    if (channelsLast == NoLayoutKindForRank) {
      DRAV_RETURN_FAILURE(compile_status::OrderOrLayout, "No layout defined for dimension: " << rank);
    }
    // Only the layout kind is replaced; the entry's device and data kind stay. The rank comes from
    // the operator's own kind, so a rank 3 operator gets the rank 3 member for NHWC.
    wanted.layoutKind = channelsLast;
  }

  if (mOptions.layoutOptimization != 0) {
    if (!passes.insertReLayout(mModel, layouts, mRelayoutLimit, mRelayoutFlag, channelBlockWidth, device)) {
      DRAV_RETURN_FAILURE(compile_status::GraphPass, "Failed in InsertReLayout()");
    }
    if (!passes.mergeReLayout(mModel, device))
      DRAV_RETURN_FAILURE(compile_status::GraphPass, "Failed in MergeReLayout()");
  }

  // The passes may have added or removed operators since the first order was computed, so it is
  // filled anew before the steps below index by it.
  if (!mModel.FillExecutionOrder(mExecutionOrder, false)) {
    DRAV_RETURN_FAILURE(compile_status::OrderOrLayout, "Failed in FillExecutionOrder()");
  }
  if (mModel.readWriteOperands.empty()) DRAV_RETURN_FAILURE(compile_status::BadIndex, "No operand exists");

  // Channel blocks: graph inputs first, then what each operator writes.
  for (const int32_t i : mModel.inputs) {
    if (!mModel.IsRWOperandIndexValid(i)) DRAV_RETURN_FAILURE(compile_status::BadIndex, "Illegal operand index: " << i);
    if (!mModel.readWriteOperands[static_cast<size_t>(i)].SetChannelBlockBytes(channelBlockWidth)) {
      DRAV_RETURN_FAILURE(compile_status::BadIndex, "Failed in CalculateB for readWriteOperand[" << i << "]");
    }
  }
  for (const int32_t o : mExecutionOrder) {
    if (!mModel.IsOperatorIndexValid(o)) DRAV_RETURN_FAILURE(compile_status::BadIndex, "Illegal operator index: " << o);
    for (const int32_t i : mModel.operators[static_cast<size_t>(o)].outputs) {
      if (!mModel.IsRWOperandIndexValid(i)) {
        DRAV_RETURN_FAILURE(compile_status::BadIndex, "Illegal operand index: " << i);
      }
      if (!mModel.readWriteOperands[static_cast<size_t>(i)].SetChannelBlockBytes(channelBlockWidth)) {
        DRAV_RETURN_FAILURE(compile_status::BadIndex, "Failed in CalculateB for readWriteOperand[" << i << "]");
      }
    }
  }

  // Done before kernels are created, since they are bound and compiled against these read-only
  // operands.
  if (!FakeQuantizeROOperands(mModel)) {
    DRAV_RETURN_FAILURE(compile_status::FakeQuantization, "Failed to fake quantize readOnlyOperands");
  }
  DRAV_LOG(Info) << "DNN optimizing model done in: " << elapsedMs(start, frequency) << "ms";

  if (mOptions.calcShapes != 0) {
    DRAV_LOG(Info) << "DNN calculating shapes";
    start = counter.Ticks();
    if (!mModel.CalculateShapes(mExecutionOrder, device, true)) DRAV_RETURN_FAILURE(compile_status::Shapes, "");
    DRAV_LOG(Info) << "DNN calculating shapes done in: " << elapsedMs(start, frequency) << "ms";
    // One multiply-accumulate counts as two operations: 1500000000 of them are logged as 3 GFLOP.
    DRAV_LOG(Info) << "DNN computational complexity: "
                   << 2.0 * static_cast<double>(mModel.opCounters.numMacc) / 1000000000.0 << " GFLOP";
  }

  if (mModel.operators.empty()) DRAV_RETURN_FAILURE(compile_status::BadIndex, "No operator exists");

  const size_t operandCount = mModel.readWriteOperands.size();
  // Sized before any kernel is bound, because Bind gets a pointer to these lists. Each operand
  // starts as its own alias: three operands give 0, 1, 2.
  mMemoryRequirements.sizes.resize(operandCount, MemoryRequirement());
  mMemoryRequirements.aliases.resize(operandCount);
  for (size_t i = 0; i < operandCount; ++i) mMemoryRequirements.aliases[i] = static_cast<int32_t>(i);

  // Tuning tables are the OpenCL device's; the CPU has none.
  mTuningTable.clear();

  DRAV_LOG(Info) << "DNN compiling model";
  start = counter.Ticks();
  const DnnModelOperandView view{&mModel.readWriteOperands, &mModel.readOnlyOperands};
  // Model order, not execution order: KernelAt looks a kernel up by operator index, so position i
  // must hold operator i's kernel.
  for (size_t i = 0; i < mModel.operators.size(); ++i) {
    const int32_t added = AddKernel(mModel.operators[i], static_cast<int32_t>(i), view);
    if (added == -1) DRAV_RETURN_FAILURE(compile_status::KernelCreation, "Failed to create kernel for Op[" << i << "]");
    if (added == -2) {
      DRAV_RETURN_FAILURE(compile_status::KernelCompilation, "Failed to compile kernel for Op[" << i << "]");
    }
  }
  DRAV_LOG(Info) << "DNN compiling model done in: " << elapsedMs(start, frequency) << "ms";

  mMemoryPlan.Clear();
  // Asked only now, because the kernels were handed the requirements when they were bound. With
  // nothing required the plan stays empty.
  if (planMemory && HasAnyRequirement(mMemoryRequirements)) {
    DRAV_LOG(Info) << "DNN planning memory";
    start = counter.Ticks();
    DnnMemoryPlanner planner;
    const std::vector<std::vector<int32_t>> orders{mExecutionOrder};
    if (!planner.Plan(mMemoryPlan, {&mModel, &mMemoryRequirements, &orders})) {
      DRAV_RETURN_FAILURE(compile_status::MemoryPlan, "");
    }
    DRAV_LOG(Info) << "DNN planning memory done in: " << elapsedMs(start, frequency) << "ms";
  }
  return Status();
}

// Each failure takes the new kernel out again, so no half-made one stays in mKernels. The two
// negative results let CompileModel choose between the creation and the compilation status.
int32_t DnnCompilation::AddKernel(DnnOperator& op, int32_t index, const DnnModelOperandView& view) {
  if (index < 0) return -1;
  mKernels.emplace_back(mDevice != nullptr ? mDevice->CreateKernel(op) : nullptr);
  if (mKernels.back() == nullptr) {
    mKernels.pop_back();
    DRAV_LOG(Error) << "Failed to create kernel for operator " << index << ": " << op.name;
    return -1;
  }
  const size_t operandCount = view.readWriteOperands != nullptr ? view.readWriteOperands->size() : 0;
  if (mMemoryRequirements.sizes.size() < operandCount) mMemoryRequirements.sizes.resize(operandCount);
  DnnKernelBase& kernel = *mKernels.back();
  // The operator must stay at this address as long as the kernel exists, since the run reaches it
  // through the kernel's Operator().
  if (!kernel.Bind(mDevice, this, &op, index, view, &mMemoryRequirements)) {
    mKernels.pop_back();
    DRAV_LOG(Error) << "Failed to bind kernel for operator " << index << ": " << op.name;
    return -2;
  }
  if (!kernel.Compile(view, mOptions)) {
    mKernels.pop_back();
    DRAV_LOG(Error) << "Failed to compile kernel for operator " << index << ": " << op.name;
    return -2;
  }
  return static_cast<int32_t>(mKernels.size() - 1);
}

bool ResolveOperatorLayouts(DnnLayoutRequirement& requirement, const std::vector<DnnOperator>& operators) {
  if (requirement.resolved != 0) {
    // A resolved list is reused only if its length fits. Otherwise this call fails, but clears the
    // flag so that a further call fills the list anew.
    if (requirement.perOperator.size() == operators.size()) return true;
    requirement.resolved = 0;
    return false;
  }
  requirement.perOperator.resize(operators.size());
  for (size_t i = 0; i < operators.size(); ++i) {
    const DnnPhyscLayout& hash = operators[i].physcLayoutsHash;
    DnnPhyscLayout& entry = requirement.perOperator[i];
    entry = hash.dataKind == StorageDataKind::S8 ? requirement.int8Layout : requirement.defaultLayout;
    // The rank is adapted only when both sides name a layout; NoLayout on either side leaves the
    // entry as copied. A failure returns with resolved still 0 and the later entries not filled.
    if (hash.layoutKind != TensorLayoutKind::NoLayout && entry.layoutKind != TensorLayoutKind::NoLayout &&
        !AdaptLayoutKindToRank(entry, hash.layoutKind)) {
      return false;
    }
  }
  requirement.resolved = 1;
  return true;
}

bool AdaptLayoutKindToRank(DnnPhyscLayout& layout, TensorLayoutKind target) {
  if (layout.layoutKind == target) return true;
  const auto own = static_cast<int32_t>(layout.layoutKind);
  const auto wanted = static_cast<int32_t>(target);
  // Both kinds must lie between 0 and TensorLayoutKindCount - 1 before the lookups below use them.
  if (own < 0 || own >= TensorLayoutKindCount || wanted < 0 || wanted >= TensorLayoutKindCount) return false;
  const int32_t rank = GetLayoutRank(GetCanonicalLayoutKind(target));
  // For an NHWC layout and a rank 3 target this asks for NHWC's rank 3 relative. Without one the
  // layout stays unchanged; otherwise only its kind is replaced.
  const TensorLayoutKind member = GetLayoutKindForRank(rank, layout.layoutKind);
  if (member == NoLayoutKindForRank) {
    DRAV_LOG(Error) << "No layout defined for dimension: " << rank;
    return false;
  }
  layout.layoutKind = member;
  return true;
}

// Operands that are not fp32 or not marked quantized are passed over. The first failure stops the
// loop with earlier operands already changed; a model without read-only operands succeeds.
bool FakeQuantizeROOperands(DnnModel& model) {
  for (DnnROOperand& operand : model.readOnlyOperands) {
    if (operand.tensorParams.dataKind != StorageDataKind::Fp32 || operand.tensorParams.isQuantized == 0) continue;
    if (!operand.ApplyFakeQuantization()) return false;
  }
  return true;
}

}  // namespace drav

#undef DRAV_RETURN_FAILURE
