/*
 * Loads a model file and widens its half-precision constants to fp32. Construction registers the
 * custom operator first, since reading a model looks it up. Load builds and converts a new model
 * on the side and swaps it in only when both steps worked, so a failed load keeps the former
 * model.
 */
#include "barcode/engine/vision/VnModel.h"

#include <cstdint>
#include <limits>

#include "barcode/engine/vision/PriorBoxOperator.h"
#include "nn/framework/runtime/HalfFloat.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Model.h"

VnModel::VnModel() : mspImpl(std::make_unique<drav::DnnModel>()) {
    // Once per process: engines are made on several threads at once, and the
    // registry is a plain map that loading models reads.
    static const bool registered = [] {
        drav::GetCustomOperatorRegistry()[drav::dnn::OpPriorBox::TypeID] = [] { return new drav::dnn::OpPriorBox(); };
        return true;
    }();
    (void)registered;
}

VnModel::~VnModel() = default;

int VnModel::Load(const std::string& path) {
    if (path.empty()) {
        DRAV_LOG(Error) << "Model Path is NULL";
        return LoadFailed;
    }
    auto model = std::make_unique<drav::DnnModel>();
    if (!model->Load(path.c_str(), true)) {
        DRAV_LOG(Error) << "Failed to load model: " << path;
        DRAV_LOG(Error) << "Please check whether model file exit, or you have use git lfs to clone model file";
        return LoadFailed;
    }
    if (!ovrin_kemora::WidenHalfConstants(*model)) {
        DRAV_LOG(Error) << "Convert model from fp16 to fp32 fail";
        return LoadFailed;
    }
    mspImpl = std::move(model);
    return LoadOk;
}

bool VnModel::IsComplete() const { return mspImpl->IsComplete(); }

namespace ovrin_kemora {

// Not all or nothing: operands ahead of a failing one stay widened, so a caller should drop the
// model on false, as Load does.
bool WidenHalfConstants(drav::DnnModel& model) {
    for (drav::DnnROOperand& operand : model.readOnlyOperands) {
        drav::DnnTensorParams& params = operand.tensorParams;
        if (params.dataKind != drav::StorageDataKind::Fp16) continue;
        const drav::TensorShape& shape = params.logicShape;
        // A shape without dimensions counts as one element; a zero dimension makes the count 0,
        // and the operand then gets an empty block.
        uint64_t count = 1;
        for (int32_t i = 0; i < shape.Dim(); ++i) {
            if (shape[i] < 0) return false;
            count *= static_cast<uint64_t>(shape[i]);
            // Tested at each step, so the 64-bit product cannot wrap: the count is below 2^30
            // before a multiplication by an int. It also keeps count * 4 within 32 bits for
            // Allocate.
            if (count > std::numeric_limits<uint32_t>::max() / 4) return false;
        }
        const uint8_t* source = operand.data.Data();
        if (count > 0 && (source == nullptr || operand.data.size < count * 2)) return false;
        drav::MemBlob widened;
        if (count > 0 && !widened.Allocate(static_cast<uint32_t>(count * 4), 64)) {
            DRAV_LOG(Error) << "Malloc operand failed";
            return false;
        }
        auto* out = reinterpret_cast<float*>(widened.Data());
        for (uint64_t k = 0; k < count; ++k) {
            // Joined low byte first, whatever the host's order: bytes 00 3C give 0x3C00, which is
            // 1.0.
            const auto half = static_cast<uint16_t>(source[2 * k] | source[2 * k + 1] << 8);
            out[k] = drav::Float16ToFloat32(half);
        }
        // Kind and data must change together, or readers would take the block at the wrong element
        // size.
        params.dataKind = drav::StorageDataKind::Fp32;
        operand.data = widened;
    }
    return true;
}

}  // namespace ovrin_kemora
