// A thousand random clip files through the parser and both samplers:
// headers true and false, odd rates and lengths, unknown sample types, key
// counts past the data, cuts anywhere, and non-finite keys and sample
// times. Nothing may crash or trip a sanitizer; a clip parses once, and its
// samples hold only its own targets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "addons/scene/engine/animation/AnimationClipModel.h"

namespace clip_hostile_test {

using tarvo::engine::AnimationClipModel;
using tarvo::engine::PoseMap;

// Lays out a clip as four header words, 12-byte track entries, then 16-byte key records. Most
// fields are plausible and a few are random words, so that many clips get past the header check
// and reach the deeper code. All draws come from one generator, so an added or reordered draw
// changes every later clip, frame and time.
class ClipFuzzer {
 public:
  explicit ClipFuzzer(uint32_t seed) : random_(seed) {}

  std::vector<uint8_t> clip() {
    std::vector<uint8_t> bytes;
    const uint32_t tracks = pick(8) == 0 ? word() : pick(7);
    // Three tracks give 52. With a random track count the product wraps in 32 bits.
    const uint32_t header = pick(5) == 0 ? word() : 16 + 12 * tracks;
    put(bytes, header);
    put(bytes, anyFloat(60));
    put(bytes, pick(6) == 0 ? word() : pick(4) == 0 ? 0 : 1 + pick(120));
    put(bytes, tracks);
    uint32_t records = 0;
    // At most six entries are written, so a random track count can promise a table that the data
    // does not hold.
    for (uint32_t i = 0; i < std::min(tracks, 6u); ++i) {
      // Targets come from only five small ids, so entries often share a track.
      put(bytes, pick(6) == 0 ? word() : pick(5));
      put(bytes, pick(16));
      const uint32_t keys = pick(10) == 0 ? word() : pick(6);
      put(bytes, keys);
      // The cap bounds the clip's size while the entry keeps its huge key count, which then runs
      // past the records.
      records += std::min(keys, 8u);
    }
    for (uint32_t k = 0; k < records; ++k) {
      // Key times are neither sorted nor held below the clip's length.
      put(bytes, pick(5) == 0 ? word() : pick(130));
      put(bytes, anyFloat(100));
      put(bytes, anyFloat(100));
      put(bytes, anyFloat(100));
    }
    // The new size runs from 0 to the full size inclusive, so a cut can leave nothing or
    // everything.
    if (pick(2) == 0) bytes.resize(pick(static_cast<uint32_t>(bytes.size()) + 1));
    return bytes;
  }
  float time() { return anyFloat(300); }
  uint32_t frame() { return pick(4) == 0 ? word() : pick(300); }

 private:
  // The bounds are inclusive, and n must be at least 1 because 0 - 1 would wrap to the full 32-bit
  // range.
  uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random_); }
  uint32_t word() { return static_cast<uint32_t>(random_()); }
  float anyFloat(float scale) {
    switch (pick(12)) {
      case 0: return std::numeric_limits<float>::quiet_NaN();
      case 1: return std::numeric_limits<float>::infinity();
      case 2: return -std::numeric_limits<float>::infinity();
      case 3: {
        const uint32_t bits = word();
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
      }
      case 4: return static_cast<float>(pick(200));
      default: return std::uniform_real_distribution<float>(-scale, scale)(random_);
    }
  }
  template <typename T>
  void put(std::vector<uint8_t>& bytes, T value) {
    // The deduced type sets the width, so arguments must stay 4 bytes wide or the later fields
    // shift.
    const auto* raw = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof value);
  }

  std::mt19937 random_;
};

size_t keyCount(const AnimationClipModel& model) {
  size_t keys = 0;
  for (const auto& [target, track] : model.tracks()) {
    for (const auto& curve : track.curves) keys += curve.keys().size();
  }
  return keys;
}

// Equal sizes plus every pose target found among the tracks means both maps have the same targets.
bool onlyOwnTargets(const AnimationClipModel& model, const PoseMap& poses) {
  if (model.length() == 0) return poses.empty();
  if (poses.size() != model.tracks().size()) return false;
  for (const auto& [target, pose] : poses) {
    if (model.tracks().count(target) == 0) return false;
  }
  return true;
}

TEST(AnimationClipHostileInputTest, RandomClipsParseOnceAndSampleSafely) {
  ClipFuzzer fuzzer(131);
  int failed = 0, parsedWithTracks = 0;
  testing::internal::CaptureStdout();
  for (int i = 0; i < 1000; ++i) {
    const std::vector<uint8_t> bytes = fuzzer.clip();
    AnimationClipModel model(bytes.data(), static_cast<uint32_t>(bytes.size()));
    const PoseMap& first = model.sampleFrame(fuzzer.frame());
    ASSERT_TRUE(model.parsed());
    // Counted after the first sample has parsed the clip; a second parse that appended keys would
    // raise the later count.
    const size_t keys = keyCount(model);
    EXPECT_TRUE(onlyOwnTargets(model, first)) << i;
    for (int s = 0; s < 4; ++s) {
      EXPECT_TRUE(onlyOwnTargets(model, model.sampleTime(fuzzer.time()))) << i;
      EXPECT_TRUE(onlyOwnTargets(model, model.sampleFrame(fuzzer.frame()))) << i;
    }
    EXPECT_EQ(keyCount(model), keys) << i;
    EXPECT_EQ(model.targetCount(), model.tracks().size());
    failed += model.failed() ? 1 : 0;
    parsedWithTracks += !model.failed() && model.targetCount() > 0 ? 1 : 0;
  }
  testing::internal::GetCapturedStdout();
  // The files reach both outcomes in numbers.
  EXPECT_GT(failed, 100);
  EXPECT_GT(parsedWithTracks, 100);
  RecordProperty("failed_clips", failed);
}

}  // namespace clip_hostile_test
