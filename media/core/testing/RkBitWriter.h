// Test helper: writes bit strings, Exp-Golomb codes and H.264 / H.265
// parameter sets field by field, so that tests can build exactly the
// bitstream a case needs (an independent writer, not the parser in reverse).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class RkBitWriter {
 public:
  void bits(uint64_t value, int n) {
    for (int i = n - 1; i >= 0; --i) bit((value >> i) & 1);
  }
  void bit(int b) {
    if (used_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
    ++used_;
  }
  // "0101..." strings; other characters are ignored.
  void text(const std::string& s) {
    for (char c : s) {
      if (c == '0' || c == '1') bit(c - '0');
    }
  }
  void ue(uint64_t value) {
    const uint64_t code = value + 1;
    int length = 0;
    while ((code >> length) > 1) ++length;
    bits(0, length);
    bits(code, length + 1);
  }
  void se(int64_t value) { ue(value > 0 ? 2 * static_cast<uint64_t>(value) - 1 : 2 * static_cast<uint64_t>(-value)); }
  // rbsp_trailing_bits: a 1, then zeros to the byte boundary.
  void trailing() {
    bit(1);
    while (used_ % 8) bit(0);
  }
  void align() {
    while (used_ % 8) bit(0);
  }
  const std::vector<uint8_t>& data() const { return bytes_; }
  int64_t bitCount() const { return used_; }

 private:
  std::vector<uint8_t> bytes_;
  int64_t used_ = 0;
};

// Inserts emulation-prevention bytes: a 03 after two zeros before a byte of
// 00 to 03 (and after a final pair of zeros).
inline std::vector<uint8_t> rkEscape(const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> out;
  int zeros = 0;
  for (uint8_t byte : rbsp) {
    if (zeros >= 2 && byte <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return out;
}

// The fields of an H.264 SPS a test may set; the rest are what encoders write.
struct RkTestAvcSps {
  int profile = 100;
  int constraints = 0;  // constraint_set0_flag as the top bit of the byte
  int level = 40;
  uint64_t spsId = 0;
  uint64_t chroma = 1;
  int separatePlanes = 0;
  uint64_t lumaDepthMinus8 = 0, chromaDepthMinus8 = 0;
  // Each present list: its delta values (scan order); an empty one is "absent".
  bool scalingMatrices = false;
  std::vector<std::vector<int>> scalingLists;  // up to 12
  uint64_t log2MaxFrameNumMinus4 = 0;
  uint64_t pocType = 0;
  uint64_t log2MaxPocLsbMinus4 = 2;
  std::vector<int> pocCycle;  // type 1
  uint64_t refs = 4;
  uint64_t widthMbsMinus1 = 119, heightMapUnitsMinus1 = 67;
  int frameMbsOnly = 1, mbaff = 0;
  bool crop = false;
  uint64_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
  bool vui = false;
  bool timing = false;
  int hrdCpbCount = 0;  // NAL HRD with this many CPB specifications
  bool restriction = false;
  uint64_t reorderFrames = 0;
};

inline std::vector<uint8_t> rkMakeAvcSps(const RkTestAvcSps& s, bool escape = true) {
  RkBitWriter w;
  w.bits(0x67, 8);
  w.bits(s.profile, 8);
  w.bits(s.constraints, 8);
  w.bits(s.level, 8);
  w.ue(s.spsId);
  const int high[] = {44, 83, 86, 100, 110, 118, 122, 128, 138, 144, 244};
  bool isHigh = false;
  for (int p : high) isHigh |= p == s.profile;
  if (isHigh) {
    w.ue(s.chroma);
    if (s.chroma == 3) w.bit(s.separatePlanes);
    w.ue(s.lumaDepthMinus8);
    w.ue(s.chromaDepthMinus8);
    w.bit(0);
    w.bit(s.scalingMatrices);
    if (s.scalingMatrices) {
      const size_t lists = s.chroma == 3 ? 12 : 8;
      for (size_t i = 0; i < lists; ++i) {
        const bool present = i < s.scalingLists.size() && !s.scalingLists[i].empty();
        w.bit(present);
        if (present) {
          for (int delta : s.scalingLists[i]) w.se(delta);
        }
      }
    }
  }
  w.ue(s.log2MaxFrameNumMinus4);
  w.ue(s.pocType);
  if (s.pocType == 0) w.ue(s.log2MaxPocLsbMinus4);
  if (s.pocType == 1) {
    w.bit(0);
    w.se(-2);
    w.se(3);
    w.ue(s.pocCycle.size());
    for (int v : s.pocCycle) w.se(v);
  }
  w.ue(s.refs);
  w.bit(0);
  w.ue(s.widthMbsMinus1);
  w.ue(s.heightMapUnitsMinus1);
  w.bit(s.frameMbsOnly);
  if (!s.frameMbsOnly) w.bit(s.mbaff);
  w.bit(1);
  w.bit(s.crop);
  if (s.crop) {
    w.ue(s.cropLeft);
    w.ue(s.cropRight);
    w.ue(s.cropTop);
    w.ue(s.cropBottom);
  }
  w.bit(s.vui);
  if (s.vui) {
    w.bit(1);  // aspect ratio: explicit
    w.bits(255, 8);
    w.bits(4, 16);
    w.bits(3, 16);
    w.bit(0);  // overscan
    w.bit(1);  // video signal type with colour description
    w.bits(5, 3);
    w.bit(0);
    w.bit(1);
    w.bits(1, 8);
    w.bits(1, 8);
    w.bits(1, 8);
    w.bit(0);  // chroma location
    w.bit(s.timing);
    if (s.timing) {
      w.bits(1, 32);  // num_units_in_tick 1: zero bytes that need escaping
      w.bits(50, 32);
      w.bit(1);
    }
    w.bit(s.hrdCpbCount > 0);
    if (s.hrdCpbCount > 0) {
      w.ue(s.hrdCpbCount - 1);
      w.bits(0, 4);
      w.bits(0, 4);
      for (int i = 0; i < s.hrdCpbCount; ++i) {
        w.ue(1000);
        w.ue(2000);
        w.bit(0);
      }
      w.bits(23, 5);
      w.bits(23, 5);
      w.bits(23, 5);
      w.bits(24, 5);
    }
    w.bit(0);  // VCL HRD
    if (s.hrdCpbCount > 0) w.bit(0);  // low_delay_hrd_flag
    w.bit(0);  // pic_struct_present_flag
    w.bit(s.restriction);
    if (s.restriction) {
      w.bit(1);
      w.ue(2);
      w.ue(1);
      w.ue(16);
      w.ue(16);
      w.ue(s.reorderFrames);
      w.ue(s.reorderFrames + 1);
    }
  }
  w.trailing();
  return escape ? rkEscape(w.data()) : w.data();
}
