/*
 * Holds a copy of the clip bytes until the first sample, parses them once into tracks, and
 * evaluates those tracks into poses. Both sampling calls start with ensureParsed, which tests an
 * atomic flag; parse tests it again under the mutex, so of several threads arriving together one
 * does the work. The release store of the flag publishes the parsed fields to threads that see it
 * set.
 */
#include "addons/scene/engine/animation/AnimationClipModel.h"

#include <cmath>
#include <cstring>

#include "addons/scene/common/LogLines.h"

namespace tarvo::engine {

namespace {

uint32_t readClipU32(const uint8_t* data, uint64_t offset) {
  uint32_t value;
  std::memcpy(&value, data + offset, sizeof value);
  return value;
}

}  // namespace

uint32_t clipRateFromFloat(float rate) {
  // 2^63 as a float: at or beyond it (either sign) no 64-bit integer holds
  // the value.
  constexpr float kTwoTo63 = 9223372036854775808.0f;
  // The negated test also sends not-a-number to 0, since both comparisons fail for it. 30.7 gives
  // 30 and -1 gives 4294967295.
  if (!(rate > -kTwoTo63 && rate < kTwoTo63)) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(rate)));
}

AnimationClipModel::AnimationClipModel(const void* data, uint32_t size) {
  if (size > kHeaderSize && data != nullptr) {
    pending_ = std::make_unique<uint8_t[]>(size);
    std::memcpy(pending_.get(), data, size);
    pendingSize_ = size;
  } else {
    parsed_.store(true, std::memory_order_release);
  }
}

AnimationClipModel& AnimationClipModel::ensureParsed() {
  if (!parsed()) parse();
  return *this;
}

void AnimationClipModel::parse() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (parsed_.load(std::memory_order_relaxed)) return;
  // A clip that fails keeps what it read and is not parsed again: a second
  // pass would log the fault again and append its keyframes twice.
  failed_ = !parseData();
  pending_.reset();
  pendingSize_ = 0;
  parsed_.store(true, std::memory_order_release);
}

bool AnimationClipModel::parseData() {
  const uint8_t* data = pending_.get();
  const uint64_t size = pendingSize_;
  const uint32_t headerSize = readClipU32(data, 0);
  float rate;
  std::memcpy(&rate, data + 4, sizeof rate);
  rate_ = clipRateFromFloat(rate);
  length_ = readClipU32(data, 8);
  const uint32_t trackCount = readClipU32(data, 12);

  // Taken in 64 bits so that a huge trackCount cannot wrap to a fitting size. Two tracks need 16 +
  // 24 = 40 bytes; once that lies within size, the table reads below stay in bounds.
  const uint64_t expectedHeader = kHeaderSize + uint64_t{kTableEntrySize} * trackCount;
  if (headerSize != expectedHeader || headerSize > size) {
    logClipHeaderError();
    return false;
  }
  uint64_t next = 0;  // running keyframe number over all entries
  for (uint32_t i = 0; i < trackCount; ++i) {
    const uint64_t entry = kHeaderSize + uint64_t{kTableEntrySize} * i;
    const uint32_t targetIndex = readClipU32(data, entry);
    const uint32_t sampleType = readClipU32(data, entry + 4);
    const uint32_t keyCount = readClipU32(data, entry + 8);
    // Entries with the same target index fill one track, and an entry without keys still creates
    // its track.
    ClipTrack& track = tracks_[targetIndex];
    for (uint32_t j = 0; j < keyCount; ++j) {
      // With a 40-byte header and 3 keys in entry 0, key 1 of entry 1 starts at 40 + 16 * (3 + 1)
      // = 104.
      const uint64_t offset = headerSize + uint64_t{kKeyframeSize} * (next + j);
      if (offset + kKeyframeSize > size) {
        logClipContentError();
        return false;
      }
      Keyframe key;
      std::memcpy(&key, data + offset, sizeof key);
      if (!track.addKeyframe(key, sampleType)) logWrongSampleType();
    }
    next += keyCount;
  }
  return true;
}

PoseMap AnimationClipModel::evaluateTracks(float t) const {
  PoseMap poses;
  for (const auto& [targetIndex, track] : tracks_)
    poses.emplace_hint(poses.end(), targetIndex, track.evaluate(t, rate_));
  return poses;
}

const PoseMap& AnimationClipModel::sampleFrame(uint32_t frame) {
  // Has to run before the lock is taken, as parse locks the same non-recursive mutex.
  ensureParsed();
  std::lock_guard<std::mutex> lock(mutex_);
  if (length_ == 0) return empty_;
  const uint32_t wrapped = frame % length_;
  auto found = frameCache_.find(wrapped);
  if (found == frameCache_.end()) {
    found = frameCache_.emplace(wrapped, evaluateTracks(static_cast<float>(wrapped))).first;
  }
  return found->second;
}

PoseMap AnimationClipModel::sampleTime(float time) {
  ensureParsed();
  std::lock_guard<std::mutex> lock(mutex_);
  if (length_ == 0) return empty_;
  // fmod keeps sign and fraction: for length 30, 65.5 gives 5.5 and -5 stays -5.
  const float wrapped = static_cast<float>(std::fmod(static_cast<double>(time), static_cast<double>(length_)));
  return evaluateTracks(wrapped);
}

}  // namespace tarvo::engine
