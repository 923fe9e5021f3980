/*
 * Looks up sample sizes in one table indexed by format number and uses them to size, lay out,
 * silence and copy audio buffers. Unknown formats fall back to an all-zero row, so a sample size
 * of 0 means there is nothing to work on. The size and plane-pointer functions report that as -1,
 * while silence and copy do nothing and return 0.
 */
#include "media/core/utils/RkAudioSamples.h"

#include "media/core/utils/RkMediaEnums.h"

#include <cstring>

namespace {

// The row index is the format number, so rows must keep their order: s16 sits at 1 and s16p at 6.
constexpr RkSampleFormatInfo kSampleFormats[51] = {
    {"u8", 8, 0, RK_SAMPLE_FMT_U8P},     {"s16", 16, 0, RK_SAMPLE_FMT_S16P}, {"s32", 32, 0, RK_SAMPLE_FMT_S32P},
    {"flt", 32, 0, RK_SAMPLE_FMT_FLTP},  {"dbl", 64, 0, RK_SAMPLE_FMT_DBLP}, {"u8p", 8, 1, RK_SAMPLE_FMT_U8},
    {"s16p", 16, 1, RK_SAMPLE_FMT_S16},  {"s32p", 32, 1, RK_SAMPLE_FMT_S32}, {"fltp", 32, 1, RK_SAMPLE_FMT_FLT},
    {"dblp", 64, 1, RK_SAMPLE_FMT_DBL},  {"s64", 64, 0, RK_SAMPLE_FMT_S64P}, {"s64p", 64, 1, RK_SAMPLE_FMT_S64},
    // 12 to 50: zero rows.
};

const RkSampleFormatInfo& rowOf(int sampleFormat) {
  static constexpr RkSampleFormatInfo kZero{};
  const RkSampleFormatInfo* info = rkGetSampleFormatInfo(sampleFormat);
  return info ? *info : kZero;
}

// Bytes of one plane (or of the single interleaved plane), and the plane count.
struct PlaneLayout {
  int64_t bytes;
  int count;
};

// 1024 samples of 2 channels give {2048, 2} for s16p and {4096, 1} for s16. The products are
// 64-bit.
PlaneLayout planeLayout(int samples, int channels, int sampleFormat) {
  const RkSampleFormatInfo& info = rowOf(sampleFormat);
  const int64_t bps = info.bits / 8;
  if (samples <= 0 || channels <= 0 || bps == 0) return {0, 0};
  if (info.planar) return {static_cast<int64_t>(samples) * bps, channels};
  return {static_cast<int64_t>(samples) * bps * channels, 1};
}

}  // namespace

const RkSampleFormatInfo* rkGetSampleFormatInfo(int sampleFormat) {
  if (static_cast<unsigned>(sampleFormat) > 50u) return nullptr;
  return &kSampleFormats[sampleFormat];
}

int rkGetBytesPerSample(int sampleFormat) { return rowOf(sampleFormat).bits / 8; }

int rkSamplesGetBufferSize(int* lineSize, int channels, int samples, int sampleFormat) {
  const RkSampleFormatInfo& info = rowOf(sampleFormat);
  const int bps = info.bits / 8;
  if (bps == 0 || samples <= 0 || channels <= 0) return -1;
  // Tests by division before the int products below are formed. With 2 channels of 4-byte samples
  // the limit is 536870911 channel samples, so 268435455 samples per channel pass and 268435456
  // give -1.
  if (static_cast<int64_t>(channels) * samples > (0x7FFFFFFF - channels) / bps) return -1;
  const int line = info.planar ? samples * bps : samples * bps * channels;
  if (lineSize != nullptr) *lineSize = line;
  return info.planar ? line * channels : line;
}

int rkSamplesFillArrays(uint8_t** planes, int* lineSize, uint8_t* buffer, int channels, int samples,
                        int sampleFormat) {
  int line = 0;
  const int size = rkSamplesGetBufferSize(&line, channels, samples, sampleFormat);
  if (size < 0) return size;
  if (lineSize != nullptr) *lineSize = line;
  if (planes == nullptr) return size;
  planes[0] = buffer;
  // Planar formats need `channels` entries in the array, each one line after the previous. A null
  // buffer yields null planes and still returns the size.
  if (rowOf(sampleFormat).planar) {
    for (int i = 1; i < channels; ++i) planes[i] = buffer ? planes[i - 1] + line : nullptr;
  }
  return size;
}

int rkSamplesSetSilence(uint8_t** planes, int samples, int channels, int sampleFormat) {
  const PlaneLayout layout = planeLayout(samples, channels, sampleFormat);
  if (planes == nullptr || layout.bytes == 0) return 0;
  // One byte value can fill whole samples because zero in the wider integer and float formats is
  // all zero bytes.
  const int fill = (sampleFormat == RK_SAMPLE_FMT_U8 || sampleFormat == RK_SAMPLE_FMT_U8P) ? 0x80 : 0x00;
  for (int i = 0; i < layout.count; ++i) {
    if (planes[i] != nullptr) std::memset(planes[i], fill, static_cast<size_t>(layout.bytes));
  }
  return 0;
}

int rkSamplesCopy(uint8_t** dst, uint8_t* const* src, int samples, int channels, int sampleFormat) {
  const PlaneLayout layout = planeLayout(samples, channels, sampleFormat);
  // A null first plane on either side cancels the whole copy; a null later plane skips just that
  // channel.
  if (dst == nullptr || src == nullptr || layout.bytes == 0 || dst[0] == nullptr || src[0] == nullptr) return 0;
  const auto d0 = reinterpret_cast<uintptr_t>(dst[0]);
  const auto s0 = reinterpret_cast<uintptr_t>(src[0]);
  const bool overlap = (d0 > s0 ? d0 - s0 : s0 - d0) < static_cast<uint64_t>(layout.bytes);
  for (int i = 0; i < layout.count; ++i) {
    if (dst[i] == nullptr || src[i] == nullptr) continue;
    if (overlap) {
      std::memmove(dst[i], src[i], static_cast<size_t>(layout.bytes));
    } else {
      std::memcpy(dst[i], src[i], static_cast<size_t>(layout.bytes));
    }
  }
  return 0;
}
