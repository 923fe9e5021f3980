// How many frames a decoder may hold back before output, from the H.264 SPS
// (ITU-T H.264 7.3.2.1.1 and E.1.1) or the H.265 VPS (ITU-T H.265 7.3.2.1 and
// 7.3.3), read with the emulation-prevention bytes hidden.

#include "media/core/demuxer/RkCodecParamsCompletion.h"
#include "media/core/demuxer/RkRbspBitReader.h"

namespace {

// Reads that notice the end of the data: a parse that ran out of bits fails
// instead of carrying on with zeros.
struct Bits {
  RkRbspBitReader r;
  // Once set it stays set, so one check after a run of reads is enough. A read that fails consumes
  // nothing, and a later, smaller read may still return real bits, so no value counts until this
  // has been checked.
  bool exhausted = false;

  Bits(const uint8_t* data, int64_t size) { rkRbspInit(&r, data, size); }
  int64_t left() { return rkRbspBitsLeft(&r); }
  uint32_t u(int n) {
    if (n <= 0) return 0;
    if (left() < n) {
      exhausted = true;
      return 0;
    }
    return rkRbspReadBits(&r, n);
  }
  void skip(int64_t n) {
    if (n <= 0) return;
    if (left() < n) {
      exhausted = true;
      return;
    }
    rkRbspSkipBits(&r, n);
  }
  uint32_t ue() {
    int zeros = 0;
    while (true) {
      if (left() < 1 || zeros > 31) {
        exhausted = true;
        return 0;
      }
      if (rkRbspReadBits(&r, 1)) break;
      ++zeros;
    }
    // The bits 00101 give two zeros, then 3 + u(2) = 3 + 1 = 4.
    const uint64_t value = (uint64_t{1} << zeros) - 1 + u(zeros);
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
  }
  int32_t se() {
    // Odd codes are positive and even ones negative or zero: 1, 2, 3, 4 become 1, -1, 2, -2.
    const uint64_t k = ue();
    const int64_t magnitude = static_cast<int64_t>((k + 1) / 2);
    return static_cast<int32_t>((k & 1) ? magnitude : -magnitude);
  }
};

// The profiles whose SPS carries the chroma format, bit depths and scaling matrices. A wrong
// answer here would shift every field read afterwards.
bool reorderDepthIsHighProfile(uint32_t profile) {
  switch (profile) {
    case 44: case 83: case 86: case 100: case 110: case 118: case 122: case 128: case 134: case 138: case 139:
    case 144: case 244:
      return true;
    default:
      return false;
  }
}

void skipScalingList(Bits& b, int size) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < size && !b.exhausted; ++j) {
    // The number of coded deltas depends on their values, so they must be decoded to be skipped.
    // Once next is 0 the rest of the list has no bits: a first delta of -8 gives 8 - 8 + 256 =
    // 256, masked to 0, and nothing more is read.
    if (next != 0) next = static_cast<int>((int64_t{last} + b.se() + 256) & 0xFF);
    last = next == 0 ? last : next;
  }
}

bool skipHrd(Bits& b) {
  const uint64_t count = uint64_t{b.ue()} + 1;
  if (count > 31) return false;
  b.skip(8);  // bit_rate_scale, cpb_size_scale
  for (uint64_t i = 0; i < count; ++i) {
    // 23 bits are the smallest possible entry (1 + 1 + 1) and the 20 bits that follow the loop.
    if (b.left() < 23) return false;
    b.ue();    // bit_rate_value_minus1
    b.ue();    // cpb_size_value_minus1
    b.skip(1);  // cbr_flag
  }
  b.skip(20);  // the four delay and offset lengths
  return !b.exhausted;
}

// MaxDpbMbs of H.264 Table A-1, with level 1b as 9.
uint32_t maxDpbMbs(uint32_t level) {
  switch (level) {
    case 9: case 10: return 396;
    case 11: return 900;
    case 12: case 13: case 20: return 2376;
    case 21: return 4752;
    case 22: case 30: return 8100;
    case 31: return 18000;
    case 32: return 20480;
    case 40: case 41: return 32768;
    case 42: return 34816;
    case 50: return 110400;
    case 51: case 52: return 184320;
    case 60: case 61: case 62: return 696320;
    default: return 0;
  }
}

}  // namespace

// Walks the SPS field by field, because the variable-length codes leave no other way to reach the
// VUI at its end. `depth` is written only when the whole walk succeeds.
bool rkAvcSpsReorderDepth(const uint8_t* data, int64_t size, uint32_t* depth) {
  if (!data || size <= 0 || !depth) return false;
  Bits b(data, size);
  b.skip(8);  // NAL unit header
  const uint32_t profile = b.u(8);
  const uint32_t constraints = b.u(8);
  const bool set3 = (constraints >> 4) & 1;  // constraint_set3_flag, fourth bit from the top
  uint32_t level = b.u(8);
  if (b.ue() > 31) return false;
  if (reorderDepthIsHighProfile(profile)) {
    const uint32_t chroma = b.ue();
    if (chroma == 3) b.skip(1);
    b.ue();
    b.ue();
    b.skip(1);  // qpprime_y_zero_transform_bypass_flag
    if (b.u(1)) {
      // The first six lists are 4x4 with 16 entries and the others 8x8 with 64; 4:4:4 has six of
      // the latter instead of two.
      const int lists = chroma == 3 ? 12 : 8;
      for (int i = 0; i < lists && !b.exhausted; ++i) {
        if (b.u(1)) skipScalingList(b, i < 6 ? 16 : 64);
      }
    }
  }
  b.ue();  // log2_max_frame_num_minus4 (above 12 counts as 12; unused here)
  const uint32_t pocType = b.ue();
  if (pocType == 0) {
    b.ue();
  } else if (pocType == 1) {
    b.skip(1);
    b.se();
    b.se();
    const uint32_t cycle = b.ue();
    if (cycle > 255) return false;
    for (uint32_t i = 0; i < cycle && !b.exhausted; ++i) b.se();
  }
  b.ue();  // max_num_ref_frames
  b.skip(1);
  const uint64_t widthMbs = uint64_t{b.ue()} + 1;
  const uint64_t heightMapUnits = uint64_t{b.ue()} + 1;
  const uint32_t frameMbsOnly = b.u(1);
  if (!frameMbsOnly) b.skip(1);
  b.skip(1);  // direct_8x8_inference_flag
  if (b.u(1)) {
    for (int i = 0; i < 4; ++i) b.ue();
  }
  bool restriction = false;
  uint32_t reorderFrames = 0;
  if (b.u(1)) {  // VUI
    if (b.u(1)) {
      if (b.u(8) == 255) b.skip(32);  // explicit sample aspect ratio
    }
    if (b.u(1)) b.skip(1);
    if (b.u(1)) {
      b.skip(4);
      if (b.u(1)) b.skip(24);
    }
    if (b.u(1)) {
      b.ue();
      b.ue();
    }
    if (b.u(1)) b.skip(65);  // num_units_in_tick, time_scale, fixed_frame_rate_flag
    const uint32_t nalHrd = b.u(1);
    if (nalHrd && !skipHrd(b)) return false;
    const uint32_t vclHrd = b.u(1);
    if (vclHrd && !skipHrd(b)) return false;
    if (nalHrd || vclHrd) b.skip(1);  // low_delay_hrd_flag
    b.skip(1);                        // pic_struct_present_flag
    restriction = b.u(1) != 0;
    if (restriction) {
      b.skip(1);
      for (int i = 0; i < 4; ++i) b.ue();
      reorderFrames = b.ue();
      b.ue();  // max_dec_frame_buffering
    }
  }
  // Has to come before the results are used: a read past the end gave 0, which would pass for a
  // real field.
  if (b.exhausted) return false;

  // The stream's own reorder count wins. Without it, Baseline and the intra profiles need no
  // reordering, and for the rest the number of frames that fit the level's picture buffer is the
  // upper bound.
  if (restriction) {
    *depth = reorderFrames;
  } else if (profile == 66) {
    *depth = 0;
  } else if (set3 && (profile == 44 || profile == 86 || profile == 100 || profile == 110 || profile == 122 ||
                      profile == 244)) {
    *depth = 0;  // intra profiles
  } else {
    if (level == 11 && set3) level = 9;  // level 1b
    // Map units cover two macroblock rows when frame_mbs_only_flag is 0, hence the factor 2 -
    // flag. For 1920x1080 progressive at level 4: 120 * 1 * 68 = 8160 macroblocks, and 32768 /
    // 8160 gives 4 frames.
    const uint64_t frameMbs = widthMbs * (2 - frameMbsOnly) * heightMapUnits;
    const uint32_t dpb = maxDpbMbs(level);
    // A level missing from the table gives the maximum of 16.
    const uint64_t frames = dpb == 0 ? 16 : dpb / frameMbs;
    *depth = static_cast<uint32_t>(frames > 16 ? 16 : frames);
  }
  return true;
}

bool rkHevcVpsReorderDepth(const uint8_t* data, int64_t size, uint32_t* depth) {
  if (!data || size <= 0 || !depth) return false;
  Bits b(data, size);
  if (b.left() < 134) return false;
  b.skip(7);  // forbidden_zero_bit, nal_unit_type
  if (b.u(6) == 63) return false;  // nuh_layer_id
  b.skip(3);
  b.skip(4 + 1 + 1 + 6);  // vps_video_parameter_set_id, base layer flags, vps_max_layers_minus1
  // Three bits, so at most 7, which keeps the indexes below inside the arrays of 8.
  const uint32_t subLayers = b.u(3);  // vps_max_sub_layers_minus1
  b.skip(1 + 16);
  if (b.left() < 88) return false;
  b.skip(88);
  if (b.left() < 8) return false;
  b.skip(8);  // general_level_idc
  bool profilePresent[8] = {};
  bool levelPresent[8] = {};
  if (subLayers > 0) {
    if (b.left() < 16) return false;
    for (uint32_t i = 0; i < subLayers; ++i) {
      profilePresent[i] = b.u(1);
      levelPresent[i] = b.u(1);
    }
    // When there are sub-layers the flags fill eight two-bit slots; the unused slots are still in
    // the stream and must be stepped over.
    for (uint32_t i = subLayers; i < 8; ++i) b.skip(2);
  }
  for (uint32_t i = 0; i < subLayers; ++i) {
    if (profilePresent[i]) {
      if (b.left() < 88) return false;
      b.skip(88);
    }
    if (levelPresent[i]) {
      if (b.left() < 8) return false;
      b.skip(8);
    }
  }
  const uint32_t orderingInfo = b.u(1);
  uint32_t reorder[8] = {};
  // Without per-layer ordering info only one set is coded, for the highest sub-layer. With
  // subLayers = 2 the loop runs over 0, 1, 2 or just 2, so reorder[subLayers] is filled both ways.
  for (uint32_t i = orderingInfo ? 0 : subLayers; i <= subLayers; ++i) {
    b.ue();  // vps_max_dec_pic_buffering_minus1
    reorder[i] = b.ue();
    b.ue();  // vps_max_latency_increase_plus1
  }
  if (b.left() < 10) return false;
  const uint32_t maxLayerId = b.u(6);
  const uint64_t layerSets = b.ue();  // vps_num_layer_sets_minus1
  // One flag per layer id for each layer set after the first: a coded 1 with maxLayerId 3 gives 1
  // * 4 = 4 bits. The 64-bit product cannot overflow, and it is compared with the bits left before
  // it is skipped.
  const uint64_t flags = layerSets * (uint64_t{maxLayerId} + 1);
  if (b.exhausted || static_cast<uint64_t>(b.left()) < flags) return false;
  b.skip(static_cast<int64_t>(flags));
  if (b.left() < 2) return false;
  if (b.u(1)) b.skip(64);  // vps_num_units_in_tick, vps_time_scale
  // The depth was known long before; reading on to here rejects a VPS that was cut short after it.
  if (b.exhausted || b.left() < 1) return false;
  *depth = reorder[subLayers];
  return true;
}
