// Gives every operator the device, layout and data kind it is asked to run
// with, and puts a ReLayout wherever a tensor must change device, layout or
// data kind between its producer and a consumer, or between the model's
// boundary and the graph. ReLayout merging then drops the redundant ones.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/framework/runtime/PhyscLayout.h"

namespace drav {

struct DnnModel;
struct DnnLayoutRequirement;
class DnnDevice;
class IFnIsSupportOperator;

// `smallChannelLayoutKind` 0 switches the small-channel rule off; with
// `smallChannelGraphInputsOnly` it applies only to convolutions reading a
// model input that are not depthwise.
bool InsertReLayout(DnnModel& model, DnnLayoutRequirement& requirement, int32_t smallChannelLayoutKind,
                    uint8_t smallChannelGraphInputsOnly, int32_t blockSizeInBytes, const DnnDevice& device);

// The two steps: devices first (filling `newOpLayouts`, one entry per
// operator of the rewritten list), then layouts and data kinds.
bool InsertDeviceReLayouts(DnnModel& model, const DnnPhyscLayout& ioLayout,
                           const std::vector<DnnPhyscLayout>& opLayouts, std::vector<DnnPhyscLayout>& newOpLayouts);
bool InsertLayoutReLayouts(DnnModel& model, const DnnPhyscLayout& ioLayout,
                           const std::vector<DnnPhyscLayout>& opLayouts, int32_t smallChannelLayoutKind,
                           bool smallChannelGraphInputsOnly, int32_t blockSizeInBytes,
                           const IFnIsSupportOperator& device);

}  // namespace drav
