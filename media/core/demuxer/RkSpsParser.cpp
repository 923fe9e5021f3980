// Sequence parameter sets of H.264 (ITU-T H.264 7.3.2.1.1) and H.265
// (ITU-T H.265 7.3.2.2, up to sps_sub_layer_ordering_info_present_flag).

#include <cstring>
#include <vector>

#include "media/core/demuxer/RkByteStream.h"
#include "media/core/demuxer/RkNaluParser.h"
#include "media/core/utils/RkCoreLog.h"

namespace {

// Reads sequence parameter sets bit by bit into RkAvcSps and RkHevcSps, and derives the picture
// size after cropping. The fields have no markers between them, so each helper must consume
// exactly its own bits and the helpers must run in stream order; one bit too many or too few would
// garble everything after it. parseAvcSps works on a copy without emulation-prevention bytes,
// while parseHevcSps drops them as it goes and moves the caller's stream. Both clear the structure
// first and test for an overread at the end, so after a false result the structure may be partly
// filled and should not be used.
constexpr const char* kSpsParserTag = "RkPlayerCore.DecoderConfigurationRecord";

// Raster positions of the scan order (H.264 Tables 8-12 and 8-13, frames).
constexpr uint8_t kZigzag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
// Entry j is the place in the 8x8 matrix of the j-th coded value: j = 2 maps to 8, which is row 1,
// column 0.
constexpr uint8_t kZigzag8x8[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Default scaling lists in scan order (H.264 Tables 7-3 and 7-4).
constexpr uint8_t kDefault4x4Intra[16] = {6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42};
constexpr uint8_t kDefault4x4Inter[16] = {10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34};
// Within the 8x8 lists the even indexes take this intra table and the odd ones the inter table,
// whereas the 4x4 lists are split into 0 to 2 and 3 to 5.
constexpr uint8_t kDefault8x8Intra[64] = {6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23,
                                          23, 23, 23, 23, 23, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27,
                                          27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31, 31, 31, 31, 31,
                                          31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42};
constexpr uint8_t kDefault8x8Inter[64] = {9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21,
                                          21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 24, 24, 24, 24,
                                          24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27,
                                          27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35};

// The default tables are in scan order and the stored matrices in raster order, so each value is
// moved through the scan table.
void placeDefault(uint8_t* list, const uint8_t* defaults, const uint8_t* scan, int size) {
  for (int j = 0; j < size; ++j) list[scan[j]] = defaults[j];
}

// One scaling list; a missing one takes `fallback` (already in raster order)
// or, when that is null, the default. False when a delta was out of range.
bool parseScalingList(RkByteStream& s, uint8_t* list, int size, const uint8_t* fallback, const uint8_t* defaults) {
  const uint8_t* scan = size == 16 ? kZigzag4x4 : kZigzag8x8;
  // A zero bit says that the list is not coded, and no more bits belong to it.
  if (!s.readBits(1)) {
    if (fallback) {
      memcpy(list, fallback, static_cast<size_t>(size));
    } else {
      placeDefault(list, defaults, scan, size);
    }
    return true;
  }
  bool valid = true;
  int last = 8;
  int next = 8;
  for (int j = 0; j < size; ++j) {
    // Once `next` has become 0 no further deltas are coded, and the remaining positions repeat
    // `last`. If the value at j = 5 comes out as 0 after a 20, positions 5 to 15 all become 20.
    if (next != 0) {
      const int32_t delta = s.readSE();
      if (delta < -128 || delta > 127) {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSpsParserTag, "parse_scaling_list, delta scale %d is invalid\n", delta);
        // A bad delta is only noted. Reading goes on, because the following deltas still have to
        // be consumed to keep the position.
        valid = false;
      }
      // The sum wraps to 0 to 255, and 64 bits keep an extreme delta from overflowing. From 8, a
      // delta of -8 gives 256 & 0xFF = 0, and a delta of 12 gives 276 & 0xFF = 20.
      next = static_cast<int>((static_cast<int64_t>(last) + delta + 256) & 0xFF);
      // A zero at the very first position is the code for the default list; no more deltas follow
      // it.
      if (j == 0 && next == 0) {
        placeDefault(list, defaults, scan, size);
        return valid;
      }
    }
    list[scan[j]] = static_cast<uint8_t>(next == 0 ? last : next);
    last = list[scan[j]];
  }
  return valid;
}

// Reads the lists in stream order, since a list that is not coded may copy an earlier one. Without
// the matrix flag it returns at once and leaves the flat value 16 that parseAvcSps has set.
void parseScalingMatrices(RkByteStream& s, RkAvcSps* sps) {
  if (!s.readBits(1)) return;
  sps->scaling_matrix_present = 1;
  bool valid = true;
  for (int i = 0; i < 6; ++i) {
    // Lists 0 and 3 open the intra and inter groups and fall back to the default table. The others
    // repeat the list before them, which is already filled at this point.
    const uint8_t* fallback = (i == 0 || i == 3) ? nullptr : sps->scaling_matrix4[i - 1];
    // `&=` does not short-circuit, so each list is read even after an invalid one. With `&&` the
    // skipped list's bits would be taken for the next fields.
    valid &= parseScalingList(s, sps->scaling_matrix4[i], 16, fallback, i < 3 ? kDefault4x4Intra : kDefault4x4Inter);
  }
  // Only 4:4:4 streams code 8x8 lists for the two chroma components. Otherwise lists 2 to 5 keep
  // the flat 16.
  const int lists8 = sps->chroma_format_idc == 3 ? 6 : 2;
  for (int i = 0; i < lists8; ++i) {
    // Stepping back by two stays within the same kind, as intra and inter lists alternate.
    const uint8_t* fallback = i < 2 ? nullptr : sps->scaling_matrix8[i - 2];
    valid &= parseScalingList(s, sps->scaling_matrix8[i], 64, fallback, i % 2 == 0 ? kDefault8x8Intra : kDefault8x8Inter);
  }
  (void)valid;  // noted in the log; the SPS stands
}

// Tells whether the SPS carries the chroma format, bit depth and scaling fields. A wrong answer
// for a profile shifts all fields that follow, so the list has to match the syntax.
bool spsParserIsHighProfile(int profile) {
  switch (profile) {
    case 44: case 83: case 86: case 100: case 110: case 118: case 122: case 128: case 138: case 144: case 244:
      return true;
    default:
      return false;
  }
}

bool parseAvcSpsForProfile(RkByteStream& s, RkAvcSps* sps) {
  if (!spsParserIsHighProfile(sps->profile_idc)) {
    // These profiles do not code the fields, so the values that their absence implies, 4:2:0 with
    // 8 bits, are filled in by hand.
    sps->chroma_format_idc = 1;
    sps->bit_depth_luma = 8;
    sps->bit_depth_chroma = 8;
    return true;
  }
  const uint32_t chroma = s.readUE();
  if (chroma > 3) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSpsParserTag, "parseAvcCDecoderSps, chroma_format_idc : %u", chroma);
    return false;
  }
  sps->chroma_format_idc = static_cast<int32_t>(chroma);
  if (chroma == 3) {
    sps->separate_colour_plane_flag = static_cast<int32_t>(s.readBits(1));
    if (sps->separate_colour_plane_flag) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSpsParserTag, "parseAvcCDecoderSps, separate color planes are not supported\n");
      return false;
    }
  }
  // Widened before adding, because 0xFFFFFFFF + 8 would wrap to 7 in 32 bits and pass the range
  // check below.
  const uint64_t luma = uint64_t{s.readUE()} + 8;
  const uint64_t chromaDepth = uint64_t{s.readUE()} + 8;
  if (luma != chromaDepth) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSpsParserTag, "parseAvcCDecoderSps, Different chroma and luma bit depth");
    return false;
  }
  // Both depths are equal here, so one comparison covers them. The coded value may be at most 6,
  // which gives 14 bits.
  if (luma > 14) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSpsParserTag, "parseAvcCDecoderSps, illegal bit depth value : (%d, %d)\n",
                static_cast<int>(luma),
                static_cast<int>(chromaDepth));
    return false;
  }
  sps->bit_depth_luma = static_cast<int32_t>(luma);
  sps->bit_depth_chroma = static_cast<int32_t>(chromaDepth);
  sps->qpprime_y_zero_transform_bypass_flag = static_cast<int32_t>(s.readBits(1));
  parseScalingMatrices(s, sps);
  return true;
}

// Reads the picture order count fields, whose layout depends on the type: type 0 codes one length,
// type 1 a cycle of offsets, and type 2 nothing more. Any other type fails, since the position of
// the next field would be unknown.
bool parseAvcSpsForPoc(RkByteStream& s, RkAvcSps* sps) {
  const uint32_t type = s.readUE();
  sps->pic_order_cnt_type = static_cast<int32_t>(type);
  if (type == 0) {
    const uint32_t lsb = s.readUE();
    if (lsb > 12) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSpsParserTag, "parseAvcCDecoderSps, logMmaxPocLsb is out of range : %d \n",
                  static_cast<int>(lsb));
      return false;
    }
    // The coded range 0 to 12 becomes a length of 4 to 16 bits.
    sps->log2_max_pic_order_cnt_lsb = static_cast<int32_t>(lsb) + 4;
  } else if (type == 1) {
    sps->delta_pic_order_always_zero_flag = static_cast<int32_t>(s.readBits(1));
    sps->offset_for_non_ref_pic = s.readSE();
    sps->offset_for_top_to_bottom_field = s.readSE();
    const uint32_t cycle = s.readUE();
    // A cycle of at most 255 matches the 255 entries of offset_for_ref_frame, so this check also
    // bounds the loop below.
    if (cycle >= 256) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSpsParserTag, "parseAvcCDecoderSps, pocCycleLength overflow : %d\n",
                  static_cast<int>(cycle));
      return false;
    }
    sps->num_ref_frames_in_pic_order_cnt_cycle = static_cast<int32_t>(cycle);
    for (uint32_t i = 0; i < cycle; ++i) sps->offset_for_ref_frame[i] = static_cast<int8_t>(s.readSE());
  } else if (type != 2) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSpsParserTag, "parseAvcCDecoderSps, illegal POC type : %d\n",
                static_cast<int>(type));
    return false;
  }
  return true;
}

// Reads the crop offsets and works out the final size. It needs mb_width, mb_height,
// frame_mbs_only_flag and chroma_format_idc, so it must run after those are set. Without cropping
// the offsets are still 0 from the initial memset and the full size results.
bool parseAvcSpsForCrop(RkByteStream& s, RkAvcSps* sps) {
  sps->frame_cropping_flag = static_cast<int32_t>(s.readBits(1));
  if (sps->frame_cropping_flag) {
    sps->frame_crop_left_offset = s.readUE();
    sps->frame_crop_right_offset = s.readUE();
    sps->frame_crop_top_offset = s.readUE();
    sps->frame_crop_bottom_offset = s.readUE();
    RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, kSpsParserTag,
                "parseAvcCDecoderSps, discarding sps cropping, original values are l:%d r:%d t:%d b:%d\n",
                static_cast<int>(sps->frame_crop_left_offset), static_cast<int>(sps->frame_crop_right_offset),
                static_cast<int>(sps->frame_crop_top_offset), static_cast<int>(sps->frame_crop_bottom_offset));
  }
  int64_t unitX = 1;
  // Offsets count in crop units, not pixels. A unit is two rows high when the stream may hold
  // fields, and it doubles again for 4:2:0, where chroma has half the rows.
  int64_t unitY = 2 - sps->frame_mbs_only_flag;
  if (sps->chroma_format_idc == 1) {
    unitX = 2;
    unitY = 2 * (2 - sps->frame_mbs_only_flag);
  } else if (sps->chroma_format_idc == 2) {
    unitX = 2;
  }
  const int64_t width = int64_t{sps->mb_width} * 16 -
                        unitX * (int64_t{sps->frame_crop_left_offset} + sps->frame_crop_right_offset);
  // With fields allowed, mb_height counts pairs of macroblock rows. 68 rows of frame-only 4:2:0
  // with a bottom offset of 4 give 68 * 16 - 2 * 4 = 1080; 34 row pairs with an offset of 2 give 2
  // * 34 * 16 - 4 * 2 = 1080 as well.
  const int64_t height = (2 - int64_t{sps->frame_mbs_only_flag}) * sps->mb_height * 16 -
                         unitY * (int64_t{sps->frame_crop_top_offset} + sps->frame_crop_bottom_offset);
  // A crop that leaves no picture (or a picture too large to describe) is damage.
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSpsParserTag, "parseAvcCDecoderSps, crop out of range\n");
    return false;
  }
  sps->width = static_cast<int32_t>(width);
  sps->height = static_cast<int32_t>(height);
  return true;
}

// Gives the debug log a name for the chroma format, or an empty string for a value outside 0 to 3.
const char* chromaName(int chroma) {
  static const char* const kNames[] = {"Gray", "420", "422", "444"};
  return chroma >= 0 && chroma <= 3 ? kNames[chroma] : "";
}

}  // namespace

// Parses an H.264 SPS from the stream's current position, with or without its NAL unit header. The
// bits are read from a local copy, so the reads here do not advance the caller's stream.
bool parseAvcSps(const std::shared_ptr<RkByteStream>& stream, RkAvcSps* sps) {
  if (!stream || !sps || !stream->data() || stream->bytePosition() >= stream->size()) return false;
  memset(sps, 0, sizeof(*sps));
  // Parsed over the payload without its emulation-prevention bytes: the same
  // bits as the encoder wrote them.
  const std::vector<uint8_t> rbsp =
      rkNaluToRbsp(stream->data() + stream->bytePosition(), stream->size() - stream->bytePosition());
  RkByteStream s(rbsp.data(), static_cast<int64_t>(rbsp.size()), false);
  // The mask drops the two nal_ref_idc bits, so 0x67 and 0x27 both give 0x07 and count as a
  // header. A payload that starts directly with profile 100 (0x64) gives 0x04 and is read from its
  // first byte.
  if (!rbsp.empty() && (rbsp[0] & 0x9F) == 0x07) s.skipBits(8);  // the NAL unit header of an SPS

  sps->profile_idc = static_cast<int32_t>(s.readBits(8));
  // The first flag read goes to bit 0, which mirrors the order of the stream: a constraint byte of
  // 0x40, with only set1 on, is stored as 2.
  for (int i = 0; i < 6; ++i) sps->constraint_set_flags |= static_cast<int32_t>(s.readBits(1)) << i;
  s.skipBits(2);
  sps->level_idc = static_cast<int32_t>(s.readBits(8));
  sps->seq_parameter_set_id = s.readUE();
  if (sps->seq_parameter_set_id > 31) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSpsParserTag, "parseAvcCDecoderSps, sps_id %u out of range\n",
                sps->seq_parameter_set_id);
    return false;
  }
  // Flat 16 means no weighting. It has to be set before parseAvcSpsForProfile, which overwrites
  // only the lists that the stream covers.
  memset(sps->scaling_matrix4, 16, sizeof(sps->scaling_matrix4));
  memset(sps->scaling_matrix8, 16, sizeof(sps->scaling_matrix8));
  if (!parseAvcSpsForProfile(s, sps)) return false;

  const uint32_t frameNum = s.readUE();
  if (frameNum > 12) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSpsParserTag,
                "parseAvcCDecoderSps, log2MaxFrameNumMinus4 out of range (0-12): %d\n",
                static_cast<int>(frameNum));
    return false;
  }
  sps->log2_max_frame_num = static_cast<int32_t>(frameNum) + 4;
  if (!parseAvcSpsForPoc(s, sps)) return false;

  const uint32_t refs = s.readUE();
  if (refs > 16) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSpsParserTag, "parseAvcCDecoderSps, too many reference frames : %d\n",
                static_cast<int>(refs));
    return false;
  }
  sps->max_num_ref_frames = static_cast<int32_t>(refs);
  sps->gaps_in_frame_num_value_allowed_flag = static_cast<int32_t>(s.readBits(1));
  const uint64_t mbWidth = uint64_t{s.readUE()} + 1;
  const uint64_t mbHeight = uint64_t{s.readUE()} + 1;
  // Below this bound mb_width * 16 still fits into 32 bits. The 64-bit sums above keep a coded
  // 0xFFFFFFFF from wrapping to 0.
  if (mbWidth >= 0x7FFFFFF || mbHeight >= 0x7FFFFFF) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSpsParserTag, "parseAvcCDecoderSps, mb_width/height overflow\n");
    return false;
  }
  sps->mb_width = static_cast<int32_t>(mbWidth);
  sps->mb_height = static_cast<int32_t>(mbHeight);
  sps->frame_mbs_only_flag = static_cast<int32_t>(s.readBits(1));
  // The adaptive flag is coded only when the stream may hold fields. Finding it set is logged, and
  // parsing goes on.
  if (!sps->frame_mbs_only_flag) {
    sps->mb_adaptive_frame_field_flag = static_cast<int32_t>(s.readBits(1));
    if (sps->mb_adaptive_frame_field_flag) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSpsParserTag,
                  "parseAvcCDecoderSps, MBAFF support not included, enable it at compile-time.\n");
    }
  }
  sps->direct_8x8_inference_flag = static_cast<int32_t>(s.readBits(1));
  if (!parseAvcSpsForCrop(s, sps)) return false;
  // The last field read. The VUI itself is left alone, and only its presence is recorded.
  sps->vui_parameters_present_flag = static_cast<int32_t>(s.readBits(1));
  // One check at the end stands for all reads before it. Values taken from a truncated SPS can
  // pass the range checks above, so the structure counts only once this test has passed.
  if (s.overread()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSpsParserTag, "parseAvcCDecoderSps, sps truncated\n");
    return false;
  }

  // The size in this line is in macroblocks before cropping, not the pixel size kept in width and
  // height.
  RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, kSpsParserTag,
              "parseAvcCDecoderSps, sps:%u profile:%d/%d poc:%d ref:%d %dx%d %s %s crop:%u/%u/%u/%u %s %s \n",
              sps->seq_parameter_set_id, sps->profile_idc, sps->level_idc, sps->pic_order_cnt_type,
              sps->max_num_ref_frames, sps->mb_width, sps->mb_height,
              sps->frame_mbs_only_flag ? "FRM" : (sps->mb_adaptive_frame_field_flag ? "MB-AFF" : "PIC-AFF"),
              sps->direct_8x8_inference_flag ? "8B8" : "", sps->frame_crop_left_offset,
              sps->frame_crop_right_offset, sps->frame_crop_top_offset, sps->frame_crop_bottom_offset,
              sps->vui_parameters_present_flag ? "VUI" : "", chromaName(sps->chroma_format_idc));
  return true;
}

namespace {

// The emulation-prevention-aware cursor of an H.265 parameter set.
struct EpReader {
  // A reference, so reading through this cursor moves the stream it was given, and the stream must
  // outlive it.
  RkByteStream& s;
  // The first bit read becomes the most significant one. The result holds at most 32 bits.
  uint32_t bits(int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) value = (value << 1) | (s.readBitSkippingEmulationPrevention() ? 1u : 0u);
    return value;
  }
  // Goes bit by bit because an emulation-prevention byte may lie anywhere in the skipped range. A
  // plain jump would count that byte as payload and stop too early.
  void skip(int n) {
    for (int i = 0; i < n; ++i) s.readBitSkippingEmulationPrevention();
  }
  uint32_t ue() { return s.readUEWithEmulationPrevention(); }
};

// Passes over the profile and level block so that the reader ends at the SPS id. Only the general
// values are logged, and nothing is stored. The sub-layer count comes from a 3-bit field, so it is
// at most 7 and stays within the arrays of 8.
void parseHevcSpsForProfile(EpReader& r, int maxSubLayersMinus1) {
  const uint32_t space = r.bits(2);
  const uint32_t tier = r.bits(1);
  const uint32_t profile = r.bits(5);
  r.skip(32 + 4 + 44);  // compatibility flags, source flags, constraint flags
  const uint32_t level = r.bits(8);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSpsParserTag, "parseHevcSpsForProfile, profile:%d/%d/%d/%d \n",
              static_cast<int>(space),
              static_cast<int>(tier), static_cast<int>(profile), static_cast<int>(level));
  bool profilePresent[8] = {};
  bool levelPresent[8] = {};
  for (int i = 0; i < maxSubLayersMinus1; ++i) {
    profilePresent[i] = r.bits(1);
    levelPresent[i] = r.bits(1);
  }
  if (maxSubLayersMinus1 > 0) {
    // When there are sub-layers, their flags are padded to eight pairs. With a count of 2, four
    // flag bits are followed by 6 * 2 = 12 padding bits, 16 in all.
    for (int i = maxSubLayersMinus1; i < 8; ++i) r.skip(2);
  }
  for (int i = 0; i < maxSubLayersMinus1; ++i) {
    // A sub-layer's profile part takes 88 bits, as the general one does (8 + 80), and its level 8.
    // Either is coded only if its flag was set, so the flags have to be gathered first.
    if (profilePresent[i]) r.skip(88);
    if (levelPresent[i]) r.skip(8);
  }
}

}  // namespace

// Parses an H.265 SPS directly from the caller's stream, which is left wherever parsing stopped,
// on failure too. The stream must stand at the two-byte NAL unit header, because unlike in
// parseAvcSps that header is skipped without a test.
bool parseHevcSps(const std::shared_ptr<RkByteStream>& stream, RkHevcSps* sps) {
  if (!stream || !sps || !stream->data() || stream->bytePosition() >= stream->size()) return false;
  memset(sps, 0, sizeof(*sps));
  RkByteStream& s = *stream;
  EpReader r{s};
  r.skip(16);  // NAL unit header
  sps->sps_video_parameter_set_id = static_cast<int32_t>(r.bits(4));
  sps->sps_max_sub_layers_minus1 = static_cast<int32_t>(r.bits(3));
  sps->sps_temporal_id_nesting_flag = static_cast<int32_t>(r.bits(1));
  parseHevcSpsForProfile(r, sps->sps_max_sub_layers_minus1);
  sps->sps_seq_parameter_set_id = r.ue();
  sps->chroma_format_idc = r.ue();
  if (sps->chroma_format_idc > 3) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSpsParserTag, "parseHevcSps, chroma_format_idc %u out of range\n",
                sps->chroma_format_idc);
    return false;
  }
  // The plane flag is coded for 4:4:4 only; in the other formats it stays 0 from the memset.
  if (sps->chroma_format_idc == 3) sps->separate_colour_plane_flag = static_cast<int32_t>(r.bits(1));
  sps->pic_width_in_luma_samples = r.ue();
  sps->pic_height_in_luma_samples = r.ue();
  sps->conformance_window_flag = static_cast<int32_t>(r.bits(1));
  if (sps->conformance_window_flag) {
    sps->conf_win_left_offset = r.ue();
    sps->conf_win_right_offset = r.ue();
    sps->conf_win_top_offset = r.ue();
    sps->conf_win_bottom_offset = r.ue();
  }
  const bool planes = sps->separate_colour_plane_flag != 0;
  // Window offsets count in chroma samples, so they weigh double in each direction where chroma is
  // subsampled. In 4:2:0, a coded height of 1088 with a bottom offset of 4 gives 1088 - 2 * 4 =
  // 1080.
  const int64_t subWidth = !planes && (sps->chroma_format_idc == 1 || sps->chroma_format_idc == 2) ? 2 : 1;
  const int64_t subHeight = !planes && sps->chroma_format_idc == 1 ? 2 : 1;
  const int64_t width = int64_t{sps->pic_width_in_luma_samples} -
                        subWidth * (int64_t{sps->conf_win_left_offset} + sps->conf_win_right_offset);
  const int64_t height = int64_t{sps->pic_height_in_luma_samples} -
                         subHeight * (int64_t{sps->conf_win_top_offset} + sps->conf_win_bottom_offset);
  // The sums are signed 64-bit, so a window larger than the picture shows up as a negative size
  // here instead of wrapping to a large one.
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSpsParserTag, "parseHevcSps, picture size out of range\n");
    return false;
  }
  sps->width = static_cast<int32_t>(width);
  sps->height = static_cast<int32_t>(height);
  // These three are kept as coded, without the constant named in the field: a stored depth of 2
  // means 10 bits.
  sps->bit_depth_luma_minus8 = r.ue();
  sps->bit_depth_chroma_minus8 = r.ue();
  sps->log2_max_pic_order_cnt_lsb_minus4 = r.ue();
  sps->sps_sub_layer_ordering_info_present_flag = static_cast<int32_t>(r.bits(1));
  if (s.overread()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSpsParserTag, "parseHevcSps, sps truncated\n");
    return false;
  }
  return true;
}
