/*
 * Supplies small float operators for the CPU device, plus a Const operator that copies its weight
 * to its output. Registration fills the custom operator registry with factories and the device
 * with kernels; a KitOperator then reads its constants and calculates shapes, and a KitKernel
 * finds it again through the operator being compiled. Compile must succeed before Execute, which
 * relies on the operator pointer and the weight fetched there. Element-wise work is split over the
 * process thread pool, and the call waits for its chunks. Sizes are checked in both phases,
 * because unknown dims are let through at first.
 */
#include "nn/framework/runtime/testing/TestOperatorKit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>

#include "nn/framework/runtime/CustomOperator.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/InputStream.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/ShapeCalculator.h"
#include "nn/framework/runtime/ThreadPool.h"
#include "nn/framework/runtime/Workspace.h"
#include "support/LittleEndian.h"

namespace drav::testing {

namespace {

// Drives both registration and removal, so a new type has to be listed here as well as in kitName.
constexpr KitType kKitTypes[] = {KitType::TestAffine,    KitType::TestAdd,        KitType::TestMulWeight,
                                 KitType::TestAlias,     KitType::TestDoubleRows, KitType::TestDiv,
                                 KitType::TestFailOnNaN, KitType::TestNoKernel};

const char* kitName(KitType type) {
  switch (type) {
    case KitType::TestAffine: return "TestAffine";
    case KitType::TestAdd: return "TestAdd";
    case KitType::TestMulWeight: return "TestMulWeight";
    case KitType::TestAlias: return "TestAlias";
    case KitType::TestDoubleRows: return "TestDoubleRows";
    case KitType::TestDiv: return "TestDiv";
    case KitType::TestFailOnNaN: return "TestFailOnNaN";
    case KitType::TestNoKernel: return "TestNoKernel";
  }
  return "";
}

// Decodes four little-endian bytes by their bits, so 00 00 80 3f gives 1.0f. On a short read it
// returns false and leaves value as it was.
bool readF32(SequentialInputStream& stream, float& value) {
  unsigned char word[4];
  size_t read = 0;
  if (!stream.Read(word, sizeof(word), read) || read != sizeof(word)) return false;
  value = std::bit_cast<float>(support::loadLe32(word));
  return true;
}

// The element count of a shape whose dims are all known, else -1.
int64_t knownCount(const TensorShape& shape) {
  int64_t count = 1;
  for (int32_t i = 0; i < shape.Dim(); ++i) {
    // Zero counts as unknown too: {2,3} gives 6, {2,0} gives -1, and a rank-0 shape gives 1.
    if (shape[i] < 1) return -1;
    count *= shape[i];
  }
  return count;
}

class KitOperator : public IDnnCustomOperator {
 public:
  explicit KitOperator(KitType type) : mType(type) {}

  int32_t GetTypeID() const override { return static_cast<int32_t>(mType); }
  void GetName(std::string& name) const override { name = kitName(mType); }
  // Kernels run in whatever layout the compilation gives them.
  bool SetPhyscLayouts(const DnnPhyscLayouts&, const DnnPhyscLayout&) override { return true; }

  // Affine reads its factor and then its offset, Div reads its divisor, and the other types take
  // nothing from the stream.
  bool LoadBin(SequentialInputStream& stream) override {
    switch (mType) {
      case KitType::TestAffine: return readF32(stream, mA) && readF32(stream, mB);
      case KitType::TestDiv: return readF32(stream, mD);
      default: return true;
    }
  }

  bool CalcShapes(const DnnOperator& op, DnnShapeCalculator& calculator) override {
    const size_t inputs = mType == KitType::TestAdd ? 2 : 1;
    if (op.inputs.size() != inputs || op.outputs.size() != 1)
      return fail("expects " + std::to_string(inputs) + " input(s) and 1 output");
    if (mType == KitType::TestMulWeight && op.weights.size() != 1) return fail("expects 1 weight");
    const TensorShape x = calculator.Operand(op.inputs[0]).tensorParams.logicShape;
    TensorShape y = x;
    if (mType == KitType::TestAdd && !(calculator.Operand(op.inputs[1]).tensorParams.logicShape == x)) {
      return fail("input shapes differ");
    }
    if (mType == KitType::TestMulWeight) {
      const int64_t weightCount = knownCount(calculator.Weight(op.weights[0]).tensorParams.logicShape);
      const int64_t inputCount = knownCount(x);
      // An input with unknown dims passes here and is compared in Execute. A weight with unknown
      // dims counts as -1 and fails against a known input.
      if (inputCount >= 0 && weightCount != inputCount) {
        return fail("weight has " + std::to_string(weightCount) + " elements, input " + std::to_string(inputCount));
      }
    }
    if (mType == KitType::TestDoubleRows) {
      if (x.Dim() < 1) return fail("rank-0 input");
      // A dim 0 that is unknown stays as it is. The largest one accepted is 1073741823, which
      // doubles to 2147483646 and still fits in int32.
      if (x[0] > 0) {
        if (x[0] > std::numeric_limits<int32_t>::max() / 2) return fail("dim 0 too large to double");
        y[0] = x[0] * 2;
      }
    }
    calculator.Operand(op.outputs[0]).tensorParams.logicShape = y;
    if (calculator.WithCounters()) {
      static const std::vector<DnnROOperand> kNoWeights;
      const std::vector<DnnROOperand>* weights = calculator.ReadOnlyOperands();
      calculator.Counters().AddOperandBytes(op, calculator.Shapes(), weights != nullptr ? *weights : kNoWeights);
      const int64_t count = knownCount(y);
      if (mType == KitType::TestAffine && count > 0) calculator.Counters().numMacc += count;
    }
    return true;
  }

  KitType Type() const { return mType; }
  float A() const { return mA; }
  float B() const { return mB; }
  float D() const { return mD; }

 private:
  bool fail(const std::string& why) const {
    DRAV_LOG(Error) << kitName(mType) << ": " << why;
    return false;
  }

  KitType mType;
  float mA = 1.0f;
  float mB = 0.0f;
  float mD = 1.0f;
};

// Runs body(begin, end) over [0, count): in one piece for a single thread,
// else in chunks over the process pool with the caller taking the last.
void parallelFor(int64_t count, int32_t threads, const std::function<void(int64_t, int64_t)>& body) {
  ThreadPool* pool = GetThreadPool();
  // No more chunks than elements; a thread count of zero or less ends up in the single piece
  // below.
  const int64_t chunks = std::min<int64_t>({threads, ConcurrencyOf(pool), count});
  if (chunks <= 1 || pool == nullptr) {
    body(0, count);
    return;
  }
  std::mutex mutex;
  std::condition_variable done;
  int64_t pending = chunks - 1;
  // Rounded up: 10 elements in 4 chunks give step 3, so [0,3), [3,6), [6,9) and [9,10). With 5
  // elements the step is 2 and the last chunk starts at 6, past its end of 5, so a body must take
  // begin beyond end as empty.
  const int64_t step = (count + chunks - 1) / chunks;
  for (int64_t c = 0; c + 1 < chunks; ++c) {
    pool->Submit([&, c] {
      body(c * step, std::min(count, (c + 1) * step));
      // Decrement and signal happen under the lock, so the waiting caller cannot return and
      // destroy the mutex and condition variable before notify_one is done.
      std::lock_guard<std::mutex> lock(mutex);
      if (--pending == 0) done.notify_one();
    });
  }
  body((chunks - 1) * step, count);
  // The tasks hold references to locals of this call, so it must not return before the count is
  // zero. The predicate also covers tasks that finished before the wait began.
  std::unique_lock<std::mutex> lock(mutex);
  done.wait(lock, [&] { return pending == 0; });
}

class KitKernel : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView&, const DnnCompileOptions&) override {
    // Null for a custom operator of another class, which fails the compile. The pointer is
    // borrowed, so customOp must outlive this kernel's use of it.
    mKit = dynamic_cast<const KitOperator*>(mpOperator->customOp.get());
    if (mKit == nullptr) return false;
    // The kernel keys accept any data kind, so this check is what keeps Execute from reading other
    // storage as float.
    if (mpOperator->physcLayoutsHash.dataKind != StorageDataKind::Fp32) {
      DRAV_LOG(Error) << kitName(mKit->Type()) << ": only fp32 is supported, not "
                      << GetDataKindName(mpOperator->physcLayoutsHash.dataKind);
      return false;
    }
    if (mKit->Type() == KitType::TestMulWeight) {
      if (!GetWeight(mWeight, 0, StorageDataKind::Fp32)) return false;
      // The kernel holds its own reference (or converted copy) from here on.
      mpOperator->mCanReleaseWeightsData = true;
    }
    if (mKit->Type() == KitType::TestAlias) return AliasOperandMemory(mpOperator->outputs[0], mpOperator->inputs[0]);
    return true;
  }

  bool Execute(DnnWorkspace& workspace) override {
    CpuBufferTensor& x = workspace.GetRWTensor(mpOperator->inputs[0]);
    CpuBufferTensor& y = workspace.GetRWTensor(mpOperator->outputs[0]);
    const int64_t n = knownCount(x.mShape);
    const int64_t outCount = knownCount(y.mShape);
    const bool doubled = mKit->Type() == KitType::TestDoubleRows;
    // Dims that CalcShapes let through as unknown must be settled by now. For an input of {2,3}, n
    // is 6 and doubling rows needs an output of 12.
    if (n < 0 || outCount != (doubled ? 2 * n : n)) return error("output and input sizes do not match");
    if (n == 0) return true;
    if (x.Data() == nullptr || y.Data() == nullptr) return error("unbound operand");
    const auto* in = reinterpret_cast<const float*>(x.Data());
    auto* out = reinterpret_cast<float*>(y.Data());
    switch (mKit->Type()) {
      case KitType::TestAffine: {
        const float a = mKit->A();
        const float b = mKit->B();
        elementWise(n, [=](int64_t i) {
          const float product = a * in[i];
          out[i] = product + b;
        });
        return true;
      }
      case KitType::TestDiv: {
        const float d = mKit->D();
        elementWise(n, [=](int64_t i) { out[i] = in[i] / d; });
        return true;
      }
      case KitType::TestAdd: {
        CpuBufferTensor& x1 = workspace.GetRWTensor(mpOperator->inputs[1]);
        // The checks above cover the first input alone, so the second needs its own for size and
        // data.
        if (knownCount(x1.mShape) != n || x1.Data() == nullptr) return error("input shapes differ");
        const auto* in1 = reinterpret_cast<const float*>(x1.Data());
        elementWise(n, [=](int64_t i) { out[i] = in[i] + in1[i]; });
        return true;
      }
      case KitType::TestMulWeight: {
        if (knownCount(mWeight.mShape) != n) return error("weight and input sizes do not match");
        const auto* w = reinterpret_cast<const float*>(mWeight.Data());
        elementWise(n, [=](int64_t i) { out[i] = in[i] * w[i]; });
        return true;
      }
      case KitType::TestAlias:
        // After a pool grew the two can sit in different blocks.
        if (out != in) std::memcpy(out, in, static_cast<size_t>(n) * sizeof(float));
        return true;
      case KitType::TestDoubleRows:
        // Two copies end to end: 1 2 becomes 1 2 1 2. The output must not overlap the input, as
        // memcpy requires.
        std::memcpy(out, in, static_cast<size_t>(n) * sizeof(float));
        std::memcpy(out + n, in, static_cast<size_t>(n) * sizeof(float));
        return true;
      case KitType::TestFailOnNaN:
        // The whole input is scanned before the copy, so a failure leaves the output untouched.
        for (int64_t i = 0; i < n; ++i) {
          if (std::isnan(in[i])) return error("NaN in input");
        }
        std::memcpy(out, in, static_cast<size_t>(n) * sizeof(float));
        return true;
      case KitType::TestNoKernel: break;
    }
    return false;
  }

 private:
  // f may run on several threads at once for different indices, so it should write nothing but its
  // own element.
  template <class F>
  void elementWise(int64_t n, F f) {
    parallelFor(n, ThreadCount(), [&](int64_t begin, int64_t end) {
      for (int64_t i = begin; i < end; ++i) f(i);
    });
  }

  bool error(const char* text) const {
    ReportExecuteError(text);
    return false;
  }

  const KitOperator* mKit = nullptr;
  CpuBufferTensor mWeight;
};

DnnKernelBase* makeKitKernel() { return new KitKernel(); }

bool acceptAll(const DnnOperator&, const std::vector<DnnRWOperand>&) { return true; }

// Const: the output is the weight.
bool constDataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  if (op.weights.size() != 1 || op.outputs.size() != 1) return false;
  const int32_t w = op.weights[0];
  const int32_t o = op.outputs[0];
  // Both indices are checked against their lists before use, negative values first because the
  // cast to size_t would turn them huge.
  if (w < 0 || static_cast<size_t>(w) >= calculator.ReadOnlyOperands().size()) return false;
  if (o < 0 || static_cast<size_t>(o) >= calculator.ReadWriteOperands().size()) return false;
  StorageDataKind kind = calculator.ReadOnlyOperands()[static_cast<size_t>(w)].tensorParams.dataKind;
  // Zero keeps the weight's own kind; another value overrides it.
  if (op.params.constant.dstDataKind != 0) kind = static_cast<StorageDataKind>(op.params.constant.dstDataKind);
  calculator.ReadWriteOperands()[static_cast<size_t>(o)].tensorParams.dataKind = kind;
  calculator.SetDeducedDataKind(static_cast<int32_t>(kind));
  return true;
}

bool constShapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.weights.size() != 1 || op.outputs.size() != 1) return false;
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = calculator.Weight(op.weights[0]).tensorParams.logicShape;
  return true;
}

bool constLayouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return true; }

class ConstKernel : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView&, const DnnCompileOptions&) override {
    // Fetched in the data kind chosen for the operator, so Execute can copy raw bytes without
    // converting.
    return GetWeight(mValue, 0, mpOperator->physcLayoutsHash.dataKind);
  }
  bool Execute(DnnWorkspace& workspace) override {
    CpuBufferTensor& y = workspace.GetRWTensor(mpOperator->outputs[0]);
    const uint32_t bytes = mValue.mStorage.size;
    if (y.Data() == nullptr || y.mStorage.size < bytes || mValue.Data() == nullptr) {
      ReportExecuteError("output does not hold the constant");
      return false;
    }
    std::memcpy(y.Data(), mValue.Data(), bytes);
    return true;
  }

 private:
  CpuBufferTensor mValue;
};

DnnKernelBase* makeConstKernel() { return new ConstKernel(); }

// Registration and removal both build their keys here, so the two must keep agreeing on the
// offset, device and data kind.
DnnKernelKey kitKey(KitType type, int32_t layout) {
  return MakeKernelKey(static_cast<uint32_t>(type) + CustomKernelKindBase, static_cast<TensorLayoutKind>(layout),
                       DeviceKind::CPU, StorageDataKind::Any);
}

DnnKernelKey constKey(TensorLayoutKind layout) {
  return MakeKernelKey(static_cast<uint32_t>(OperatorKind::Const), layout, DeviceKind::CPU, StorageDataKind::Any);
}

}  // namespace

void RegisterTestOperatorKit(DnnDevice& device) {
  for (const KitType type : kKitTypes) {
    GetCustomOperatorRegistry()[static_cast<int32_t>(type)] = [type] { return new KitOperator(type); };
    // The factory above is registered, so objects of this type can be created, yet the kit gives
    // it no kernel.
    if (type == KitType::TestNoKernel) continue;
    for (int32_t layout = 0; layout < TensorLayoutKindCount; ++layout) {
      device.RegisterKernel(kitKey(type, layout), makeKitKernel, acceptAll);
    }
  }
}

// Takes off the kernels and leaves the factories in the registry. It also passes the keys of
// TestNoKernel, which registration skips.
void UnregisterTestOperatorKit(DnnDevice& device) {
  for (const KitType type : kKitTypes) {
    for (int32_t layout = 0; layout < TensorLayoutKindCount; ++layout) device.UnregisterKernel(kitKey(type, layout));
  }
}

// The definition is set for the Const kind as a whole, while the kernel is added for the one
// layout given.
void RegisterConstDouble(DnnDevice& device, TensorLayoutKind layout) {
  DnnOperatorDefinition definition;
  definition.calcDataKinds = constDataKinds;
  definition.calcShapes = constShapes;
  definition.convertLayouts = constLayouts;
  RegisterOperatorDefinition(OperatorKind::Const, definition);
  device.RegisterKernel(constKey(layout), makeConstKernel, acceptAll);
}

// Pass the layout used at registration, since it is part of the key. The reset names no operator
// kind, so do not count on definitions registered for other kinds surviving it.
void UnregisterConstDouble(DnnDevice& device, TensorLayoutKind layout) {
  device.UnregisterKernel(constKey(layout));
  ResetOperatorDefinitions();
}

}  // namespace drav::testing
