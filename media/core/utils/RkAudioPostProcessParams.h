// One setting for a stage of the audio post-processing chain, passed by value.
// Which fields count depends on the target stage and the parameter type.
#pragma once

#include <cstdint>
#include <string>

struct RkAudioPostProcessParams {
  int32_t postProcType = 0;  // the stage type the record is for
  int32_t paramType = 0;
  // Slots 0, 1 and 2 are plain numbers; slots 2+3 and 4+5 also carry one
  // signed 64-bit value each (low word first), see getInt64 / setInt64.
  int32_t intValues[6] = {0, 0, 0, 0, 0, 0};
  float floatValue = 0.0f;
  bool boolValue = false;
  int32_t reserved = 0;
  std::string textValue;

  // The 64-bit value held by slots `firstSlot` and `firstSlot` + 1 (2 or 4).
  int64_t getInt64(int firstSlot) const {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(intValues[firstSlot + 1])) << 32) |
                                static_cast<uint32_t>(intValues[firstSlot]));
  }
  void setInt64(int firstSlot, int64_t value) {
    intValues[firstSlot] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
    intValues[firstSlot + 1] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32));
  }
};
