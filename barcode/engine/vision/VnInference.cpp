/*
 * Compiles a loaded model for the CPU, runs it and gives access to its inputs and outputs.
 * InitOnce sets up the process-wide device, fixes the layouts and the count, then compiles. That
 * yields a compilation, an execution created from it, and two lists that turn a caller's index
 * into an operand number in the execution's workspace. Shapes, tensors and runs need that
 * execution, so without a successful compile they log and fail. The order per inference is shape,
 * fill, run, read.
 */
#include "barcode/engine/vision/VnInference.h"

#include "barcode/engine/vision/PriorBoxOperator.h"
#include "barcode/engine/vision/VnModel.h"
#include "nn/framework/cpu/DefaultDeviceSetup.h"
#include "nn/framework/runtime/DnnDevice.h"
#include "nn/framework/runtime/ExecuteHook.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Model.h"

namespace ovrin_kemora {

namespace {

constexpr int32_t PriorBoxTypeId = drav::dnn::OpPriorBox::TypeID;
// The kernel kind a custom operator's key carries: its type id + 256.
constexpr int32_t PriorBoxKernelKind = PriorBoxTypeId + drav::CustomKernelKindBase;

drav::DnnKernelBase* makePriorBoxKernel() { return new drav::dnn::CpuNHWCf::KerPriorBox(); }

// An operator is accepted in either of two forms: the general custom kind with the type id in its
// parameters, or a kind that already is the id plus the custom base. The operands play no part in
// the choice.
bool supportsPriorBox(const drav::DnnOperator& op, const std::vector<drav::DnnRWOperand>&) {
    return (op.kind == static_cast<int32_t>(drav::OperatorKind::Custom) &&
            op.params.custom.customOpTypeID == PriorBoxTypeId) ||
           op.kind == PriorBoxKernelKind;
}

}  // namespace

bool DeviceSetUpOnce::Run() {
    // call_once makes the finished write of mResult visible to each thread that returns from it,
    // so the read below needs no lock. A set-up that returns false counts as run: the false is
    // kept and later callers get it without another try.
    std::call_once(mOnce, [this] { mResult = mSetUp(); });
    return mResult;
}

bool SetUpCpuDeviceOnce() {
    // A function-local static is built once even when threads race here, so all callers share one
    // flag and one result.
    static DeviceSetUpOnce once(
        [] { return drav::cpu::SetUpDnnDevice(drav::GetDefaultDnnDevice(), makePriorBoxKernel, supportsPriorBox); });
    return once.Run();
}

VnInferenceBase::VnInferenceBase() = default;
VnInferenceBase::~VnInferenceBase() = default;

bool VnInferenceBase::InitOnce(const VnModel& model, int count) {
    if (count <= 0) return false;
    mIoDevice = drav::DeviceKind::CPU;
    mOpDevice = drav::DeviceKind::CPU;
    // Must come before Compile, which compiles against the same default device that this registers
    // the kernels on.
    if (!SetUpCpuDeviceOnce()) return false;
    // Replaces the member default: operators work in NCHW, while callers still see NHWC at the
    // inputs and outputs.
    mOpLayout = drav::TensorLayoutKind::NCHW;
    mIoLayout = drav::TensorLayoutKind::NHWC;
    mCount = count;
    return Compile(model);
}

bool VnInferenceBase::Compile(const VnModel& model) {
    // The execution was created from the compilation's address, so it goes first. The old state is
    // dropped before the first check, so a failed recompile leaves the object not compiled, with
    // no inputs or outputs.
    mExecution.reset();
    mCompilation.reset();
    mInputs.clear();
    mOutputs.clear();
    if (!model.IsComplete()) {
        DRAV_LOG(Error) << "Model not created.";
        return false;
    }
    // This choice concerns the compiled kernels only. The input and output layout below stays Fp32
    // either way, which the float pointers of GetInputData and GetOutputData depend on.
    const drav::StorageDataKind kind = mUseFp32 ? drav::StorageDataKind::Fp32 : drav::StorageDataKind::Fp16;
    mCompileOptions = drav::DnnCompileOptions{};
    mCompileOptions.dataKind = kind;
    mCompileOptions.threads = mCount;
    mCompileOptions.layoutOptimization = 1;
    mCompileOptions.graphOptimization = 0;
    mCompileOptions.calcShapes = 0;
    mCompileOptions.planMemory = 1;
    mCompileOptions.kernelFlags[3] = mSecondPrecision ? 1 : 0;
    drav::DnnLayoutRequirement requirement;
    requirement.ioLayout = {mIoLayout, mIoDevice, drav::StorageDataKind::Fp32};
    requirement.defaultLayout = {mOpLayout, mOpDevice, drav::StorageDataKind::Fp32};
    requirement.int8Layout = {drav::TensorLayoutKind::NHWCc4, drav::DeviceKind::CPU, drav::StorageDataKind::S8};
    requirement.resolved = 0;
    auto compilation = std::make_unique<drav::DnnCompilation>(&drav::GetDefaultDnnDevice());
    if (!compilation->Compile(model.Model(), requirement, mCompileOptions).IsOk()) {
        DRAV_LOG(Error) << "Failed to compile model on DNN device";
        return false;
    }
    compilation->Model().ReleaseUnusedROData();
    mExecutionOptions = drav::DnnExecutionOptions{};
    mExecutionOptions.implFlags[1] = 1;
    auto execution = std::make_unique<drav::DnnExecution>();
    if (!execution->Create(compilation.get(), mExecutionOptions).IsOk()) {
        DRAV_LOG(Error) << "Failed to create DNN execution instance";
        return false;
    }
    // Kept in the model's order, so with inputs {5, 9} a caller's index 1 means operand 9.
    for (int32_t i : compilation->Model().inputs) mInputs.push_back(static_cast<uint32_t>(i));
    for (int32_t i : compilation->Model().outputs) mOutputs.push_back(static_cast<uint32_t>(i));
    // The members are set only after the last step that can fail, as a non-null mExecution is what
    // marks the object as compiled. Moving the unique_ptr leaves the compilation at the address
    // that Create was given.
    mCompilation = std::move(compilation);
    mExecution = std::move(execution);
    return true;
}

bool VnInferenceBase::SetInputShape(int idx, const std::vector<int>& dims) {
    // Tested before the shape is built; the index is checked next, so a bad call never reaches the
    // workspace.
    if (dims.size() > static_cast<size_t>(drav::MaxTensorDim)) {
        DRAV_LOG(Error) << "Dimension of tensor shape too large: " << dims.size();
        return false;
    }
    if (mExecution == nullptr || idx < 0 || static_cast<size_t>(idx) >= mInputs.size()) {
        DRAV_LOG(Error) << "Can't find input tensor with idx: " << idx;
        return false;
    }
    drav::TensorShape shape;
    if (!shape.Set(static_cast<int32_t>(dims.size()), dims.data())) return false;
    return mExecution->Workspace().ReshapeRWOperand(static_cast<int32_t>(mInputs[static_cast<size_t>(idx)]), shape);
}

drav::CpuBufferTensor* VnInferenceBase::GetInputTensor(int idx) {
    if (mExecution == nullptr || idx < 0 || static_cast<size_t>(idx) >= mInputs.size()) {
        DRAV_LOG(Error) << "Can't find input tensor with idx: " << idx;
        DRAV_LOG(Error) << "Net input size is: " << mInputs.size();
        return nullptr;
    }
    // The tensor belongs to the execution's workspace. Do not keep the pointer across Compile,
    // which destroys that execution.
    return &mExecution->Workspace().GetRWTensor(static_cast<int32_t>(mInputs[static_cast<size_t>(idx)]));
}

drav::CpuBufferTensor* VnInferenceBase::GetOutputTensor(int idx) {
    if (mExecution == nullptr || idx < 0 || static_cast<size_t>(idx) >= mOutputs.size()) {
        DRAV_LOG(Error) << "Can't find output tensor with idx: " << idx;
        DRAV_LOG(Error) << "Net output size is: " << mOutputs.size();
        return nullptr;
    }
    return &mExecution->Workspace().GetRWTensor(static_cast<int32_t>(mOutputs[static_cast<size_t>(idx)]));
}

float* VnInferenceBase::GetInputData(int idx) {
    drav::CpuBufferTensor* t = GetInputTensor(idx);
    return t == nullptr ? nullptr : reinterpret_cast<float*>(t->Data());
}

const float* VnInferenceBase::GetOutputData(int idx) {
    drav::CpuBufferTensor* t = GetOutputTensor(idx);
    return t == nullptr ? nullptr : reinterpret_cast<const float*>(t->Data());
}

// The operand list picks the tensor; the input flag only chooses the wording of the log lines. On
// failure dims is left as it was.
bool VnInferenceBase::Shape(const std::vector<uint32_t>& operands, int idx, bool input, std::vector<int>& dims) {
    if (mExecution == nullptr || idx < 0 || static_cast<size_t>(idx) >= operands.size()) {
        DRAV_LOG(Error) << (input ? "Can't find input tensor with idx: " : "Can't find output tensor with idx: ")
                        << idx;
        DRAV_LOG(Error) << (input ? "Net input size is: " : "Net output size is: ") << operands.size();
        return false;
    }
    const drav::CpuBufferTensor& t =
        mExecution->Workspace().GetRWTensor(static_cast<int32_t>(operands[static_cast<size_t>(idx)]));
    dims.clear();
    dims.resize(static_cast<size_t>(t.mShape.Dim()));
    for (int32_t i = 0; i < t.mShape.Dim(); ++i) dims[static_cast<size_t>(i)] = t.mShape[i];
    return true;
}

bool VnInferenceBase::StartAndSubmit() {
    // The null test comes first, so a run without a compiled model logs and returns false instead
    // of touching the execution.
    if (mExecution == nullptr || !mExecution->Start(true, &drav::GetGlobalExecuteHooks()).IsOk()) {
        DRAV_LOG(Error) << "Start execution fail";
        return false;
    }
    if (!mExecution->Submit()) {
        DRAV_LOG(Error) << "Submit execution fail";
        return false;
    }
    return true;
}

// Returns after the submit without waiting, so true does not mean that the outputs are ready.
bool VnInferenceBase::RunAsync() { return StartAndSubmit(); }

bool VnInferenceCPU::Run() {
    if (!StartAndSubmit()) return false;
    // Unlike RunAsync, this blocks until the run has ended, so the outputs can be read once it
    // returns true.
    if (!mExecution->Wait()) {
        DRAV_LOG(Error) << "Wait execution fail";
        return false;
    }
    return true;
}

bool VnInferenceCPU::GetInputShape(int idx, std::vector<int>& dims) { return Shape(mInputs, idx, true, dims); }
bool VnInferenceCPU::GetOutputShape(int idx, std::vector<int>& dims) { return Shape(mOutputs, idx, false, dims); }

}  // namespace ovrin_kemora
