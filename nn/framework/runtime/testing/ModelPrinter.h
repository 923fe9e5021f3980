// A loaded model as text, in the form the test model writer
// (drav_model.py) describes the model it writes, so that the two can be
// compared line by line.
#pragma once

#include <string>

#include "nn/framework/runtime/Model.h"

namespace drav::testing {

std::string DescribeModel(const DnnModel& model);

}  // namespace drav::testing
