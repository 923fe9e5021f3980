// A keyframed transform animation of numbered targets, handed over by
// JavaScript as a binary clip and parsed on first use. It answers the pose
// of every target at a whole frame (cached for the model's life) or at a
// fractional time (computed each time); which entity a target stands for is
// the caller's business.
//
// The binary clip, little-endian, unaligned, no magic number:
//   0  u32 headerSize   16 + 12 * trackCount, the offset of the first keyframe
//   4  f32 rate         truncated to an unsigned integer: key-time span per
//                       tangent unit
//   8  u32 length       wrap modulus of sample times; 0 samples nothing
//   12 u32 trackCount
//   16 + 12i            table entry i: u32 targetIndex, u32 sampleType, u32 keyCount
//   headerSize + 16k    keyframe k (Keyframe), entry after entry in table order
//
// A clip that is found unusable while parsing (a header that does not fit,
// keyframes past the end of the data) logs its error once and keeps what
// was read up to that point; it is never parsed again.
//
// Thread safety: sampling may run on several workers at once; one mutex per
// model serialises parsing and sampling. References into the frame cache
// stay valid for the model's life, since entries are only ever added.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "addons/scene/engine/animation/ClipTrack.h"
#include "addons/scene/engine/animation/TransformPose.h"

namespace tarvo::engine {

class AnimationClipModel {
 public:
  // The clip header's size, the table entry's and the keyframe record's.
  static constexpr uint32_t kHeaderSize = 16;
  static constexpr uint32_t kTableEntrySize = 12;
  static constexpr uint32_t kKeyframeSize = 16;

  // Copies more than 16 bytes for a later parse; 16 bytes or fewer make an
  // empty clip at once. `data` is not kept.
  AnimationClipModel(const void* data, uint32_t size);
  AnimationClipModel(const AnimationClipModel&) = delete;
  AnimationClipModel& operator=(const AnimationClipModel&) = delete;

  // Parses the pending data unless that happened already.
  AnimationClipModel& ensureParsed();
  // The number of distinct target indices (after a parse).
  uint32_t targetCount() const { return static_cast<uint32_t>(tracks_.size()); }

  // The poses at frame `frame` wrapped by the clip's length, from the cache.
  const PoseMap& sampleFrame(uint32_t frame);
  // The poses at time `time` wrapped by the clip's length (a negative time
  // stays negative), computed afresh.
  PoseMap sampleTime(float time);

  bool parsed() const { return parsed_.load(std::memory_order_acquire); }
  // The data proved unusable; what was read before the fault stays.
  bool failed() const { return failed_; }
  uint32_t length() const { return length_; }
  uint32_t rate() const { return rate_; }
  const std::map<uint32_t, ClipTrack>& tracks() const { return tracks_; }
  size_t cachedFrameCount() const { return frameCache_.size(); }

 private:
  void parse();
  // Parses the pending bytes; false on a header or content fault, which it
  // has logged.
  bool parseData();
  PoseMap evaluateTracks(float t) const;

  std::map<uint32_t, ClipTrack> tracks_;
  uint32_t length_ = 0;
  uint32_t rate_ = 0;
  const PoseMap empty_;
  std::map<uint32_t, PoseMap> frameCache_;
  std::mutex mutex_;
  std::atomic<bool> parsed_{false};
  bool failed_ = false;
  std::unique_ptr<uint8_t[]> pending_;
  uint32_t pendingSize_ = 0;
};

// The clip's f32 rate as the unsigned integer the model divides by: toward
// zero, taken through a signed 64-bit integer and cut to its low 32 bits,
// so 2^31 and more keep their value and a negative rate wraps; not-a-number
// and values beyond the 64-bit range give 0.
uint32_t clipRateFromFloat(float rate);

}  // namespace tarvo::engine
