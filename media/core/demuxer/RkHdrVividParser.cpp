// HDR Vivid dynamic metadata (CUVA 005.1) carried in an H.265 registered
// user-data SEI message.

#include "media/core/demuxer/RkByteStream.h"
#include "media/core/demuxer/RkNaluParser.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {

// Arrays are indexed [curve][parameter set][window], window fastest.
constexpr int index2(int set, int window) { return window + 2 * set; }
// Curve 1 of set 1 in window 0 lands at 0 + 2 + 4 = 6; with two values each for curve, set and
// window the highest index is 7.
constexpr int index3(int curve, int set, int window) { return window + 2 * set + 4 * curve; }

}  // namespace

// Reads the payload as one run of bits: each read moves the cursor, so the order and widths below
// follow the message and cannot be changed. Overread is tested only on return, so after
// RK_ERROR_GENERAL_INVALID_ARG the output may be partly filled and must not be used.
int parseHdrVividDynamicMetadata(const RkSeiInfo* record, RkHDRVividDynamicMetadata* out) {
  if (!out || !record || !record->payload || record->payloadSize <= 0 || record->codecId != RK_CODEC_ID_HEVC ||
      record->payloadType != 4) {
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  RkByteStream s(record->payload, record->payloadSize, false);
  // itu_t_t35_country_code, terminal_provide_code, terminal_provide_oriented_code
  static constexpr uint8_t kPrefix[5] = {0x26, 0x00, 0x04, 0x00, 0x05};
  for (uint8_t expected : kPrefix) {
    // The size is checked before each read, so that a payload shorter than the prefix is refused
    // here.
    if (s.size() - s.bytePosition() < 1 || s.readUInt(1) != expected) return RK_ERROR_GENERAL_INVALID_ARG;
  }
  out->system_start_code = static_cast<uint8_t>(s.readBits(8));
  // With another start code nothing more is parsed, and a complete byte still gives RK_OK. A
  // caller must look at system_start_code before it uses the other fields.
  if (out->system_start_code != 1) return s.overread() ? RK_ERROR_GENERAL_INVALID_ARG : RK_OK;

  // Just window 0 is read. As the window is the fastest index, its values lie at the even places
  // and the odd ones are left as the caller passed them.
  out->num_windows = 1;
  const int w = 0;
  out->minimum_maxrgb[w] = static_cast<uint16_t>(s.readBits(12));
  out->average_maxrgb[w] = static_cast<uint16_t>(s.readBits(12));
  out->variance_maxrgb[w] = static_cast<uint16_t>(s.readBits(12));
  out->maximum_maxrgb[w] = static_cast<uint16_t>(s.readBits(12));

  out->tone_mapping_mode_flag[w] = static_cast<uint8_t>(s.readBits(1));
  if (out->tone_mapping_mode_flag[w]) {
    out->tone_mapping_param_num[w] = static_cast<uint8_t>(s.readBits(1));
    // The bit holds the count less one: 0 is one set, 1 is two.
    const int sets = out->tone_mapping_param_num[w] + 1;
    for (int k = 0; k < sets; ++k) {
      const int i = index2(k, w);
      out->targeted_system_display_maximum_luminance[i] = static_cast<uint16_t>(s.readBits(12));
      out->base_enable_flag[i] = static_cast<uint8_t>(s.readBits(1));
      // Fields behind a cleared flag are absent from the bits, not zero, and their output is not
      // written.
      if (out->base_enable_flag[i]) {
        out->base_param_m_p[i] = static_cast<uint16_t>(s.readBits(14));
        out->base_param_m_m[i] = static_cast<uint8_t>(s.readBits(6));
        out->base_param_m_a[i] = static_cast<uint16_t>(s.readBits(10));
        out->base_param_m_b[i] = static_cast<uint16_t>(s.readBits(10));
        out->base_param_m_n[i] = static_cast<uint8_t>(s.readBits(6));
        out->base_param_K1[i] = static_cast<uint8_t>(s.readBits(2));
        out->base_param_K2[i] = static_cast<uint8_t>(s.readBits(2));
        out->base_param_K3[i] = static_cast<uint8_t>(s.readBits(4));
        out->base_param_Delta_enable_mode[i] = static_cast<uint8_t>(s.readBits(3));
        out->base_param_enable_Delta[i] = static_cast<uint8_t>(s.readBits(7));
      }
      out->three_Spline_enable_flag[i] = static_cast<uint8_t>(s.readBits(1));
      if (out->three_Spline_enable_flag[i]) {
        out->three_Spline_num[i] = static_cast<uint8_t>(s.readBits(1));
        const int curves = out->three_Spline_num[i] + 1;
        for (int j = 0; j < curves; ++j) {
          const int c = index3(j, k, w);
          out->three_Spline_TH_mode[c] = static_cast<uint8_t>(s.readBits(2));
          // Modes 0 and 2 carry this extra byte. Reading it for 1 or 3 would shift the later
          // fields by 8 bits.
          if (out->three_Spline_TH_mode[c] == 0 || out->three_Spline_TH_mode[c] == 2) {
            out->three_Spline_TH_enable_MB[c] = static_cast<uint8_t>(s.readBits(8));
          }
          out->three_Spline_TH_enable[c] = static_cast<uint16_t>(s.readBits(12));
          out->three_Spline_TH_Delta1[c] = static_cast<uint16_t>(s.readBits(10));
          out->three_Spline_TH_Delta2[c] = static_cast<uint16_t>(s.readBits(10));
          out->three_Spline_enable_Strength[c] = static_cast<uint8_t>(s.readBits(8));
        }
      }
    }
  }

  out->color_saturation_mapping_flag[w] = static_cast<uint8_t>(s.readBits(1));
  if (out->color_saturation_mapping_flag[w]) {
    const int gains = static_cast<int>(s.readBits(3) & 7);  // a 3-bit count: at most 7 gains
    out->color_saturation_num[w] = static_cast<uint8_t>(gains);
    for (int i = 0; i < gains; ++i) {
      // Gains go to places 0, 2, 4 and so on; the seventh, i = 6, goes to 12.
      out->color_saturation_gain[index2(i, w)] = static_cast<uint8_t>(s.readBits(8));
    }
  }
  // A payload cut short would leave zeros where the values belong.
  return s.overread() ? RK_ERROR_GENERAL_INVALID_ARG : RK_OK;
}
