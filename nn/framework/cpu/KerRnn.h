// The Rnn kernel: the recurrent kernel frame for the Rnn record.
#pragma once

#include "nn/framework/cpu/KerRecurrent.h"

namespace drav::CpuRefB {
template <class T>
using KerRnn = cpu::KerRecurrentT<T, OperatorKind::Rnn>;
}
