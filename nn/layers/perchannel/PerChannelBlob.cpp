/*
 * Reads a blob's shape fields as float runs and extents, and compares them with what a layer
 * holds. The run builders count in floats, so element counts and channel_step are multiplied by
 * the pack. They do not look at elem_bytes, so check_float32 belongs before a walk over their
 * runs. unpacked_outer_extent gives the need and float_count the supply that check_covers weighs.
 */
#include "nn/layers/perchannel/PerChannelBlob.h"

#include "nn/layers/core/Diagnostics.h"

namespace vorn {

namespace {

size_t elements_per_channel(const Mat& blob) {
  if (blob.ndims == 1) return static_cast<size_t>(blob.w);
  if (blob.ndims == 2) return static_cast<size_t>(blob.w) * blob.h;
  return static_cast<size_t>(blob.w) * blob.h * blob.d;
}

}  // namespace

FloatRuns outer_runs(const Mat& blob) {
  FloatRuns runs;
  // The default runs have count 0, so a loop over them does nothing.
  if (blob.ndims < 1 || blob.ndims > 4 || blob.data == nullptr) return runs;
  const size_t p = static_cast<size_t>(blob.pack_count);
  runs.first = static_cast<float*>(blob.data);
  runs.pack = blob.pack_count;
  if (blob.ndims == 1) {
    runs.count = blob.w;
    runs.stride = p;
    runs.length = p;
  } else if (blob.ndims == 2) {
    runs.count = blob.h;
    runs.stride = static_cast<size_t>(blob.w) * p;
    runs.length = runs.stride;
  } else {
    runs.count = blob.c;
    // Channels start channel_step elements apart, while length covers just w * h * d of them; any
    // padding between channels stays outside the runs.
    runs.stride = blob.channel_step * p;
    runs.length = elements_per_channel(blob) * p;
  }
  return runs;
}

FloatRuns channel_runs(const Mat& blob) {
  FloatRuns runs;
  if (blob.ndims < 1 || blob.ndims > 4 || blob.data == nullptr) return runs;
  const size_t p = static_cast<size_t>(blob.pack_count);
  runs.first = static_cast<float*>(blob.data);
  runs.pack = blob.pack_count;
  runs.count = blob.ndims >= 3 ? blob.c : 1;
  runs.stride = blob.channel_step * p;
  runs.length = elements_per_channel(blob) * p;
  return runs;
}

long long unpacked_outer_extent(const Mat& blob) {
  long long outer = 0;
  if (blob.ndims == 1)
    outer = blob.w;
  else if (blob.ndims == 2)
    outer = blob.h;
  else if (blob.ndims == 3 || blob.ndims == 4)
    outer = blob.c;
  return outer * blob.pack_count;
}

long long float_count(const Mat& m) {
  // The pack is tested here so that a negative one is not cast to a huge size_t below.
  if (m.ndims < 1 || m.ndims > 4 || m.data == nullptr || m.pack_count < 1) return 0;
  if (m.elem_bytes != 4 * static_cast<size_t>(m.pack_count)) return 0;
  const long long h = m.ndims >= 2 ? m.h : 1;
  const long long d = m.ndims == 4 ? m.d : 1;
  const long long c = m.ndims >= 3 ? m.c : 1;
  return static_cast<long long>(m.w) * h * d * c * m.pack_count;
}

bool check_float32(const char* layer, const Mat& blob) {
  if (blob.pack_count >= 1 && blob.elem_bytes == 4 * static_cast<size_t>(blob.pack_count)) return true;
  // For int8 packed by 8, elem_bytes 8 over pack 8 reports 1 byte; a pack below 1 reports 0
  // instead of dividing by zero.
  const int scalar_bytes = blob.pack_count >= 1 ? static_cast<int>(blob.elem_bytes / blob.pack_count) : 0;
  diagnostic("%s takes float32 values, not %d-byte scalars", layer, scalar_bytes);
  return false;
}

bool check_covers(const char* layer, const char* what, long long available, long long needed) {
  if (available >= needed) return true;
  diagnostic("%s has %lld %s for a channel extent of %lld", layer, available, what, needed);
  return false;
}

}  // namespace vorn
