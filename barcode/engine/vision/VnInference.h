// The engine's surface over a compiled framework model: compile once for the
// CPU reference device, then per inference set the input shapes, fill the
// inputs, run and read the outputs (float32, row-major, NHWC).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "nn/framework/runtime/Compilation.h"
#include "nn/framework/runtime/CompileOptions.h"
#include "nn/framework/runtime/Execution.h"
#include "nn/framework/runtime/TensorLayout.h"

class VnModel;

namespace ovrin_kemora {

// Runs a set-up once however many threads ask at the same time; a set-up
// that throws counts as not run, so the next caller tries again (the
// throw reaches the caller that ran it).
class DeviceSetUpOnce {
public:
    explicit DeviceSetUpOnce(std::function<bool()> setUp) : mSetUp(std::move(setUp)) {}
    // The result of the set-up that completed.
    bool Run();

private:
    std::once_flag mOnce;
    std::function<bool()> mSetUp;
    bool mResult = false;
};

// The process-wide CPU device set-up through the framework's one
// registration function, with the engine's PriorBox kernel.
bool SetUpCpuDeviceOnce();

class VnInferenceBase {
public:
    VnInferenceBase();
    virtual ~VnInferenceBase();
    VnInferenceBase(const VnInferenceBase&) = delete;
    VnInferenceBase& operator=(const VnInferenceBase&) = delete;

    virtual bool Run() = 0;
    virtual bool GetInputShape(int idx, std::vector<int>& dims) = 0;
    virtual bool GetOutputShape(int idx, std::vector<int>& dims) = 0;
    // Starts and submits a run.
    virtual bool RunAsync();

    // False for a count below 1 (nothing set up); else the device set-up
    // (once per process), the settings and Compile.
    bool InitOnce(const VnModel& model, int count);
    bool Compile(const VnModel& model);
    // False (with its line) for more than 8 dims or an index past the inputs.
    bool SetInputShape(int idx, const std::vector<int>& dims);
    // Null (with its lines) for an index past the inputs or outputs.
    drav::CpuBufferTensor* GetInputTensor(int idx);
    drav::CpuBufferTensor* GetOutputTensor(int idx);
    float* GetInputData(int idx);
    const float* GetOutputData(int idx);

    size_t InputCount() const { return mInputs.size(); }
    size_t OutputCount() const { return mOutputs.size(); }
    bool IsCompiled() const { return mExecution != nullptr; }
    const drav::DnnCompileOptions& CompileOptions() const { return mCompileOptions; }

protected:
    bool Shape(const std::vector<uint32_t>& operands, int idx, bool input, std::vector<int>& dims);
    bool StartAndSubmit();

    std::unique_ptr<drav::DnnCompilation> mCompilation;
    std::unique_ptr<drav::DnnExecution> mExecution;
    drav::DnnCompileOptions mCompileOptions;
    drav::DnnExecutionOptions mExecutionOptions;
    std::vector<uint32_t> mInputs;
    std::vector<uint32_t> mOutputs;
    int mCount = 1;
    bool mUseFp32 = true;
    bool mSecondPrecision = true;
    drav::TensorLayoutKind mIoLayout = drav::TensorLayoutKind::NHWC;
    drav::TensorLayoutKind mOpLayout = drav::TensorLayoutKind::NHWC;
    drav::DeviceKind mIoDevice = drav::DeviceKind::CPU;
    drav::DeviceKind mOpDevice = drav::DeviceKind::CPU;
};

class VnInferenceCPU : public VnInferenceBase {
public:
    bool Run() override;
    bool GetInputShape(int idx, std::vector<int>& dims) override;
    bool GetOutputShape(int idx, std::vector<int>& dims) override;
};

}  // namespace ovrin_kemora
