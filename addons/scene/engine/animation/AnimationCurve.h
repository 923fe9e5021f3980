// The keyframes of one animated transform component and their cubic Hermite
// evaluation. A keyframe is also the 16-byte record of the binary clip, so a
// curve is filled by copying records as they stand.
#pragma once

#include <cstdint>
#include <vector>

namespace tarvo::engine {

struct Keyframe {
  uint32_t time = 0;     // in key-time units (the animator feeds frame numbers)
  float value = 0;       // the component's value at the key
  float inTangent = 0;   // slope when this key ends a segment
  float outTangent = 0;  // slope when this key starts one; ±infinity holds the segment constant
};
static_assert(sizeof(Keyframe) == 16, "a keyframe is one 16-byte clip record");

class AnimationCurve {
 public:
  void append(const Keyframe& key) { keys_.push_back(key); }
  const std::vector<Keyframe>& keys() const { return keys_; }
  bool empty() const { return keys_.empty(); }

  // The value at time `t`; `rate` turns a span of key times into the unit
  // of the tangents. Not animated for a curve without keys. Keys are taken
  // in stored order and assumed ascending: the first key at or after `t`
  // ends the segment; before the first key and past the last, the nearest
  // key's value holds, and a whole `t` that hits a key gives that key's
  // value exactly. A segment is constant when its keys share a time or when
  // either key's out-tangent is infinite. A rate of 0 gives a non-finite
  // Hermite result.
  float evaluate(float t, uint32_t rate) const;

 private:
  std::vector<Keyframe> keys_;
};

}  // namespace tarvo::engine
