/*
 * Converts a tensor's values between float32 and float16, bfloat16 or int8, keeping its shape and
 * packing. Every forward ends in cast_forward, which shares the input when the type codes are
 * equal, and otherwise checks the pair and the element width, creates the output and hands the
 * channels to parallel_for. The calls share one CastJob that they only read, and each writes its
 * own output channel. A flag in the job chooses between the scalar loops and the AVX2 kernels.
 */
#include "nn/layers/quant/Cast.h"

#include <cstdint>
#include <cstring>

#include "nn/layers/core/CastHelpers.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/Float16.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/quant/CastKernels.h"

namespace vorn {

namespace {

// The conversions the layer has. Each pair of codes is matched field by
// field: a code formed from both (source * 10 + target) overflows for large
// codes and lets an unknown pair stand for a known one (0 -> 31 for 3 -> 1).
enum class Conversion { none, f32_to_f16, f16_to_f32, int8_to_f32, f32_to_bf16, bf16_to_f32 };

// Equal codes also come out as none, so cast_forward has to deal with them before it calls this.
Conversion conversion_of(int source_type, int target_type) {
  if (source_type == kCastFloat32 && target_type == kCastFloat16) return Conversion::f32_to_f16;
  if (source_type == kCastFloat16 && target_type == kCastFloat32) return Conversion::f16_to_f32;
  if (source_type == kCastInt8 && target_type == kCastFloat32) return Conversion::int8_to_f32;
  if (source_type == kCastFloat32 && target_type == kCastBfloat16) return Conversion::f32_to_bf16;
  if (source_type == kCastBfloat16 && target_type == kCastFloat32) return Conversion::bf16_to_f32;
  return Conversion::none;
}

// Bytes per value of a conversion's source.
size_t source_bytes(Conversion conversion) {
  switch (conversion) {
    case Conversion::f16_to_f32:
    case Conversion::bf16_to_f32: return 2;
    case Conversion::f32_to_f16:
    case Conversion::f32_to_bf16: return 4;
    case Conversion::int8_to_f32: return 1;
    case Conversion::none: break;
  }
  // Reached only for none, which cast_forward turns away before it asks for a width.
  return 0;
}

// Bytes per value of a conversion's target.
size_t target_bytes(Conversion conversion) {
  switch (conversion) {
    case Conversion::f32_to_f16:
    case Conversion::f32_to_bf16: return 2;
    case Conversion::f16_to_f32:
    case Conversion::int8_to_f32:
    case Conversion::bf16_to_f32: return 4;
    case Conversion::none: break;
  }
  return 0;
}

// What cast_channel needs besides the channel index. It lives in cast_forward's stack frame and
// holds borrowed pointers, so it is valid only while that call runs.
struct CastJob {
  const Mat* bottom;
  Mat* top;
  Conversion conversion;
  size_t n;  // values per channel
  // Selects the AVX2 kernels; int8 to float32 has a single loop and ignores it.
  bool avx2;
};

// Values go through memcpy because the buffers arrive as plain bytes; this avoids both alignment
// and aliasing assumptions.
void generic_f32_to_f16(const unsigned char* in, unsigned char* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    float v;
    std::memcpy(&v, in + i * 4, 4);
    const uint16_t h = half_from_float(v);
    std::memcpy(out + i * 2, &h, 2);
  }
}

void generic_f16_to_f32(const unsigned char* in, unsigned char* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint16_t h;
    std::memcpy(&h, in + i * 2, 2);
    const float v = float_from_half(h);
    std::memcpy(out + i * 4, &v, 4);
  }
}

// Keeps the upper 16 bits of the float and drops the rest without rounding, the same bits as the
// AVX2 kernel gives: 0x3F80FFFF becomes 0x3F80.
void generic_f32_to_bf16(const unsigned char* in, unsigned char* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint32_t bits;
    std::memcpy(&bits, in + i * 4, 4);
    const uint16_t b = static_cast<uint16_t>(bits >> 16);
    std::memcpy(out + i * 2, &b, 2);
  }
}

void generic_bf16_to_f32(const unsigned char* in, unsigned char* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint16_t b;
    std::memcpy(&b, in + i * 2, 2);
    const uint32_t bits = static_cast<uint32_t>(b) << 16;
    std::memcpy(out + i * 4, &bits, 4);
  }
}

void int8_to_f32(const unsigned char* in, unsigned char* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // The byte has to become signed before it is widened: 0xFF must give -1, not 255.
    const float v = static_cast<float>(static_cast<signed char>(in[i]));
    std::memcpy(out + i * 4, &v, 4);
  }
}

// Callback for parallel_for, which passes the job as an untyped pointer. Both channel addresses
// come from channel_data, so any gap between channels is stepped over and never converted.
void cast_channel(int q, void* context) {
  const CastJob& job = *static_cast<const CastJob*>(context);
  const unsigned char* in = job.bottom->channel_data(q);
  unsigned char* out = job.top->channel_data(q);
  const size_t n = job.n;
  const long count = static_cast<long>(n);
  switch (job.conversion) {
    case Conversion::f32_to_f16:
      if (job.avx2)
        level_avx2::cast_f32_to_f16(reinterpret_cast<const float*>(in), reinterpret_cast<unsigned short*>(out), count);
      else
        generic_f32_to_f16(in, out, n);
      break;
    case Conversion::f16_to_f32:
      if (job.avx2)
        level_avx2::cast_f16_to_f32(reinterpret_cast<const unsigned short*>(in), reinterpret_cast<float*>(out), count);
      else
        generic_f16_to_f32(in, out, n);
      break;
    case Conversion::int8_to_f32: int8_to_f32(in, out, n); break;
    case Conversion::f32_to_bf16:
      if (job.avx2)
        level_avx2::cast_f32_to_bf16(reinterpret_cast<const float*>(in), reinterpret_cast<unsigned short*>(out), count);
      else
        generic_f32_to_bf16(in, out, n);
      break;
    case Conversion::bf16_to_f32:
      if (job.avx2)
        level_avx2::cast_bf16_to_f32(reinterpret_cast<const unsigned short*>(in), reinterpret_cast<float*>(out), count);
      else
        generic_bf16_to_f32(in, out, n);
      break;
    case Conversion::none: break;
  }
}

// The refusals come before top.create, so a rejected call leaves the output as it was.
int cast_forward(const Cast& layer, const Mat& bottom, Mat& top, const RunOptions& opt, bool avx2) {
  if (layer.source_type == layer.target_type) {
    // The assignment is skipped when the caller passes one tensor as both input and output.
    if (&top != &bottom) top = bottom;
    return 0;
  }
  const Conversion conversion = conversion_of(layer.source_type, layer.target_type);
  if (conversion == Conversion::none) {
    diagnostic(
        "Cast converts 1 -> 2, 2 -> 1, 3 -> 1, 1 -> 4 and 4 -> 1 (1 float32, 2 float16, 3 int8, 4 bfloat16), "
        "not %d -> %d",
        layer.source_type, layer.target_type);
    return kFailed;
  }
  // One element holds p values, so the widths below are per value times p: float16 packed by 8 has
  // 16-byte elements and its float32 output has 32-byte ones.
  const int p = bottom.pack_count;
  // The loops read each channel's values in the source type's width: a blob
  // of narrower elements (int8 read as float16) would be read past its end.
  if (!bottom.is_empty() && bottom.elem_bytes != source_bytes(conversion) * static_cast<size_t>(p)) {
    diagnostic("Cast %d -> %d reads %zu-byte values, not %zu-byte elements packed by %d", layer.source_type,
               layer.target_type, source_bytes(conversion), bottom.elem_bytes, p);
    return kFailed;
  }
  const size_t elem_bytes = target_bytes(conversion) * static_cast<size_t>(p);
  switch (bottom.ndims) {
    case 1:
      top.create(bottom.w, elem_bytes, p, opt.tensor_allocator);
      break;
    case 2:
      top.create(bottom.w, bottom.h, elem_bytes, p, opt.tensor_allocator);
      break;
    case 3:
      top.create(bottom.w, bottom.h, bottom.c, elem_bytes, p, opt.tensor_allocator);
      break;
    case 4:
      top.create(bottom.w, bottom.h, bottom.d, bottom.c, elem_bytes, p, opt.tensor_allocator);
      break;
    // Nothing is created for another dimension count; the check after the switch returns for it.
    default:
      break;
  }
  // The dimension count is tested on its own because top may still hold an earlier, non-empty
  // tensor when no create call ran.
  if (bottom.ndims < 1 || bottom.ndims > 4 || top.is_empty()) return kEmptyTensor;

  // The first factor is widened so that the product is formed in size_t. Lanes count as values: a
  // 10 x 6 channel packed by 4 gives n = 240. Inputs with fewer dimensions rely on their unused h
  // and d being 1.
  CastJob job{&bottom, &top, conversion, static_cast<size_t>(bottom.w) * bottom.h * bottom.d * static_cast<size_t>(p),
              avx2};
  // Inputs of one or two dimensions are a single block, converted as channel 0 on one thread.
  const int channels = bottom.ndims >= 3 ? bottom.c : 1;
  parallel_for(channels, bottom.ndims >= 3 ? opt.thread_count : 1, cast_channel, &job);
  return 0;
}

}  // namespace

// Both codes start equal, so a layer without parameters passes its input through. Packed input is
// accepted because the conversion works on each value alone and lane order does not matter.
Cast::Cast() : source_type(0), target_type(0) {
  single_io = true;
  accepts_packed = true;
}

// The codes are stored unchecked; an unsupported pair is reported by forward, not here.
int Cast::load_param(const ParamDict& pd) {
  source_type = pd.get_int(0, 0);
  target_type = pd.get_int(1, 0);
  return 0;
}

int Cast::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  return cast_forward(*this, bottom, top, opt, false);
}

template <CpuLevel L>
int LayerForm<Cast, L>::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  // Decided at compile time, so only the AVX2 form refers to the AVX2 path; the other levels give
  // the generic bits.
  if constexpr (L == CpuLevel::avx2)
    return cast_forward(*this, bottom, top, opt, true);
  else
    return Cast::forward(bottom, top, opt);
}

VORN_DEFINE_LAYER_CLASSES(Cast, cpu_forms);

}  // namespace vorn
