// Audio sample helpers over the core's sample formats (RkMediaEnums.h): bytes
// per sample, buffer sizes, plane pointers, silence and copies. Used by the
// frame allocator, the audio converters and the audio renderers.
#pragma once

#include <cstdint>

// One row of the sample-format table (formats 0 to 50). Rows 12 to 50 are all
// zero: format 50, raw audio passed through undecoded, has no sample size.
struct RkSampleFormatInfo {
  char name[8];      // lower-case short name ("s16", "fltp", ...), empty for zero rows
  int32_t bits;      // bits per sample
  int32_t planar;    // 1 for planar formats
  int32_t altFormat;  // the planar form of an interleaved format and the reverse
};

// The table row of a format, or null above 50 (compared unsigned, so -1 too).
const RkSampleFormatInfo* rkGetSampleFormatInfo(int sampleFormat);

// Bytes per sample; 0 for formats above 50 and for the zero rows.
int rkGetBytesPerSample(int sampleFormat);

// Size of a buffer for `samples` samples of `channels` channels, no alignment.
// The line size (one plane) goes through `lineSize` when not null. -1 when the
// format has no sample size, a count is not positive, or the size would not fit
// in an int.
int rkSamplesGetBufferSize(int* lineSize, int channels, int samples, int sampleFormat);

// Points planes[0..] into `buffer` (one plane for interleaved formats, one per
// channel for planar ones). Returns rkSamplesGetBufferSize's result; on -1 the
// array is left untouched.
int rkSamplesFillArrays(uint8_t** planes, int* lineSize, uint8_t* buffer, int channels, int samples,
                        int sampleFormat);

// Fills each plane from its start with silence (0x80 for unsigned 8-bit formats,
// 0 otherwise). Returns 0.
int rkSamplesSetSilence(uint8_t** planes, int samples, int channels, int sampleFormat);

// Copies whole planes from their start; overlapping planes are moved safely.
// Returns 0.
int rkSamplesCopy(uint8_t** dst, uint8_t* const* src, int samples, int channels, int sampleFormat);
