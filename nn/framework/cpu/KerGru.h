// The Gru kernel: the recurrent kernel frame for the Gru record.
#pragma once

#include "nn/framework/cpu/KerRecurrent.h"

namespace drav::CpuRefB {
template <class T>
using KerGru = cpu::KerRecurrentT<T, OperatorKind::Gru>;
}
