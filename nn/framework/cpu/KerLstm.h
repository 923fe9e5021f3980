// The Lstm kernel: the recurrent kernel frame for the Lstm record.
#pragma once

#include "nn/framework/cpu/KerRecurrent.h"

namespace drav::CpuRefB {
template <class T>
using KerLstm = cpu::KerRecurrentT<T, OperatorKind::Lstm>;
}
