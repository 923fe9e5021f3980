// The bounds the layers hold a network to where its parameters or blobs
// leave a size open. Each is far past what any real network needs, and
// small enough that what a layer makes from it (padded blobs, weight
// tables, sample tables, score matrices, suppression passes) stays within
// memory, time and the int arithmetic of the layers.
#pragma once

#include <cstdint>

namespace vorn {

// The largest stride, pad, output pad, dilation, output size or dilated
// kernel extent of a convolution, depthwise convolution or pooling window.
inline constexpr int64_t kMaxLayerGeometry = 1 << 16;

// The most values a padded plane (or volume) may hold beyond the input's own
// plane, and the most values a Padding layer's pads may add to a whole
// tensor: pads cannot make gigabytes of border around a tiny blob. 2^25
// values, 128 MiB of float32.
inline constexpr int64_t kMaxPaddedPlane = int64_t{1} << 25;

// The most values of one output plane (or volume) of an adaptive pooling:
// each side is within kMaxLayerGeometry, but not their product. 2^25 values,
// 128 MiB of float32.
inline constexpr int64_t kMaxAdaptivePlane = int64_t{1} << 25;

// The most units of a recurrent layer (LSTM, GRU, RNN): its gate rows,
// units x gates, and weight tables stay within int.
inline constexpr int kMaxRecurrentUnits = 1 << 16;

// The most bilinear samples ROIAlign takes for one box over all its bins.
inline constexpr int64_t kMaxRegionSamples = int64_t{1} << 20;

// The most steps of a sequence MultiHeadAttention attends over: its work
// grows with the square of the steps.
inline constexpr int kMaxAttentionSteps = 1 << 12;

// The most candidate boxes a layer suppresses by overlap in one pass
// (Proposal, DetectionOutput per class): each is compared with every box
// kept before it.
inline constexpr int kMaxSuppressionCandidates = 1 << 14;

}  // namespace vorn
