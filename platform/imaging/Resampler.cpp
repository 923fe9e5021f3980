/*
 * Resizes an RGB picture one axis at a time. A list of weighted source samples is built for each
 * output column and row, then a horizontal pass fills a float buffer of target width and source
 * height, and a vertical pass reduces that to bytes. Keeping floats between the passes means
 * rounding happens once.
 */
#include "platform/imaging/Resampler.h"

#include <algorithm>
#include <cmath>

namespace platform::imaging {

namespace {

// One output sample as weights over source samples along one axis.
struct Tap {
  int first = 0;
  std::vector<float> weights;
};

std::vector<Tap> axisTaps(int sourceLength, int targetLength) {
  std::vector<Tap> taps(static_cast<size_t>(targetLength));
  const double ratio = static_cast<double>(sourceLength) / targetLength;
  for (int i = 0; i < targetLength; ++i) {
    Tap& tap = taps[static_cast<size_t>(i)];
    if (ratio > 1.0) {
      // The source interval [i * ratio, (i + 1) * ratio), weighted by overlap.
      const double start = i * ratio, end = (i + 1) * ratio;
      tap.first = static_cast<int>(std::floor(start));
      // Shrinking 3 samples to 2 gives a ratio of 1.5: output 0 covers [0, 1.5), so samples 0 and
      // 1 overlap by 1 and 0.5 and weigh 2/3 and 1/3. The min keeps a rounded-up end inside the
      // source.
      const int last = std::min(sourceLength - 1, static_cast<int>(std::ceil(end)) - 1);
      for (int s = tap.first; s <= last; ++s) {
        const double overlap = std::min<double>(end, s + 1) - std::max<double>(start, s);
        tap.weights.push_back(static_cast<float>(std::max(overlap, 0.0) / ratio));
      }
    } else {
      // Pixel centres: the output centre i + 0.5 maps to (i + 0.5) * ratio.
      const double centre = std::clamp((i + 0.5) * ratio - 0.5, 0.0, static_cast<double>(sourceLength - 1));
      tap.first = static_cast<int>(std::floor(centre));
      const float fraction = static_cast<float>(centre - tap.first);
      tap.weights.push_back(1.0f - fraction);
      // At the last sample the clamp has made the fraction 0, so the single weight is 1 and no
      // neighbour is read.
      if (tap.first + 1 < sourceLength) tap.weights.push_back(fraction);
    }
  }
  return taps;
}

}  // namespace

// A refused size leaves out untouched. The source is last read before out is first written.
bool resampleRgb(const RgbImage& source, int width, int height, RgbImage& out) {
  if (source.width < 1 || source.height < 1 || width < 1 || height < 1) return false;
  const std::vector<Tap> columns = axisTaps(source.width, width);
  const std::vector<Tap> rows = axisTaps(source.height, height);
  // Horizontal pass into floats, then vertical into bytes.
  std::vector<float> wide(static_cast<size_t>(width) * source.height * 3);
  for (int y = 0; y < source.height; ++y) {
    const uint8_t* row = &source.rgb[static_cast<size_t>(y) * source.width * 3];
    float* target = &wide[static_cast<size_t>(y) * width * 3];
    for (int x = 0; x < width; ++x) {
      const Tap& tap = columns[static_cast<size_t>(x)];
      float sum[3] = {0, 0, 0};
      for (size_t k = 0; k < tap.weights.size(); ++k) {
        for (int c = 0; c < 3; ++c) sum[c] += tap.weights[k] * row[(tap.first + static_cast<int>(k)) * 3 + c];
      }
      for (int c = 0; c < 3; ++c) target[x * 3 + c] = sum[c];
    }
  }
  out.width = width;
  out.height = height;
  out.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  for (int y = 0; y < height; ++y) {
    const Tap& tap = rows[static_cast<size_t>(y)];
    uint8_t* target = &out.rgb[static_cast<size_t>(y) * width * 3];
    for (int x = 0; x < width * 3; ++x) {
      float sum = 0;
      for (size_t k = 0; k < tap.weights.size(); ++k) {
        sum += tap.weights[k] * wide[static_cast<size_t>(tap.first + static_cast<int>(k)) * width * 3 + x];
      }
      // Rounding first keeps a sum such as 254.9999 from being cut to 254.
      target[x] = static_cast<uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
    }
  }
  return true;
}

}  // namespace platform::imaging
