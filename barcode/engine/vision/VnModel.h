// A framework model file loaded for the engine's nets: constructing one
// makes the engine's PriorBox operator known to the model reader, and a
// loaded model holds its constants in fp32 whatever the file stored.
#pragma once

#include <memory>
#include <string>

namespace drav {
class DnnModel;
}

class VnModel {
public:
    static constexpr int LoadOk = 0;
    static constexpr int LoadFailed = 3;

    VnModel();
    ~VnModel();
    VnModel(const VnModel&) = delete;
    VnModel& operator=(const VnModel&) = delete;

    // LoadOk, or LoadFailed with its ERROR lines.
    int Load(const std::string& path);
    // At least one operator, input, output and read-write operand.
    bool IsComplete() const;

    const drav::DnnModel& Model() const { return *mspImpl; }

private:
    std::unique_ptr<drav::DnnModel> mspImpl;
};

namespace ovrin_kemora {

// Widens every fp16 constant of `model` to fp32 in place; false (with its
// ERROR line) when a block cannot be had or a shape is not countable.
bool WidenHalfConstants(drav::DnnModel& model);

}  // namespace ovrin_kemora
