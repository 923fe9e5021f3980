// Two passes that replace a small operator pattern by one operator: an
// Activation folded into the fused activation of its producer, and the
// Reshape, Permute, Reshape sequence of a channel shuffle turned into one
// ShuffleChannel.
#pragma once

namespace drav {

struct DnnModel;

// "Fuse <producer> with <activation>" at INFO per fusion; the fused
// operator is named "<producer>_(+)_<activation>".
bool FuseActivation(DnnModel& model);
bool MatchShuffleCh(DnnModel& model);

}  // namespace drav
