/*
 * Answers two questions about decoder profiles from two separate constant tables. One maps a
 * profile id to a capability bit; the other lists which profiles may decode a given codec and
 * stream profile. The support check first reads the device's whole profile list, then walks the
 * second table until a row fits the stream, is offered by the device and accepts the output
 * surface format. Neither function keeps state between calls.
 */
#include "media/d3d11renderer/RkDxvaModeTable.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

#include "media/core/decoder/capability/IRkCapabilityD3D.h"

using platform::com::GUID;
using namespace platform::d3d11;

namespace {

constexpr GUID kModeMpeg2Vld = {0xEE27417F, 0x5E28, 0x4E65, {0xBE, 0xEA, 0x1D, 0x26, 0xB5, 0x08, 0xAD, 0xC9}};
constexpr GUID kModeMpeg2and1Vld = {0x86695F12, 0x340E, 0x4F04, {0x9F, 0xD3, 0x92, 0x53, 0xDD, 0x32, 0x74, 0x60}};
constexpr GUID kModeH264E = {0x1B81BE68, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
constexpr GUID kModeH264F = {0x1B81BE69, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
constexpr GUID kModeH264FmoAso = {0xD5F04FF9, 0x3418, 0x45D8, {0x95, 0x61, 0x32, 0xA7, 0x6A, 0xAE, 0x2D, 0xDD}};
constexpr GUID kModeIntelH264E = {0x604F8E68, 0x4951, 0x4C54, {0x88, 0xFE, 0xAB, 0xD2, 0x5C, 0x15, 0xB3, 0xD6}};
constexpr GUID kModeH264Flash = {0x4245F676, 0x2BBC, 0x4166, {0xA0, 0xBB, 0x54, 0xE7, 0xB8, 0x49, 0xC3, 0x80}};
constexpr GUID kModeVc1D2010 = {0x1B81BEA4, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
constexpr GUID kModeVc1D = {0x1B81BEA3, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
constexpr GUID kModeHevcMain = {0x5B11D51B, 0x2F4C, 0x4452, {0xBC, 0xC3, 0x09, 0xF2, 0xA1, 0x16, 0x0C, 0xC0}};
constexpr GUID kModeHevcMain10 = {0x107AF0E0, 0xEF1A, 0x4D19, {0xAB, 0xA8, 0x67, 0xA1, 0x63, 0x07, 0x3D, 0x13}};
constexpr GUID kModeVp9Profile0 = {0x463707F8, 0xA1D0, 0x4585, {0x87, 0x6D, 0x83, 0xAA, 0x6D, 0x60, 0xB8, 0x9E}};
constexpr GUID kModeVp9Profile2 = {0xA4C749EF, 0x6ECF, 0x48AA, {0x84, 0x48, 0x50, 0xA7, 0xA1, 0x16, 0x5F, 0xF7}};

struct ProfileCapsBit {
  GUID profile;
  int bit;
};
// Several profiles may share a bit, as the five H.264 ones do. The MPEG-2 and VC-1 profiles have
// no row, so their lookup gives 0. This table is independent of kDxvaModes: a profile added to one
// isn't thereby known to the other.
constexpr ProfileCapsBit kProfileCapsBits[] = {
    {kModeH264E, RK_HW_DECODE_CAPS_H264},
    {kModeH264F, RK_HW_DECODE_CAPS_H264},
    {kModeH264FmoAso, RK_HW_DECODE_CAPS_H264},
    {kModeIntelH264E, RK_HW_DECODE_CAPS_H264},
    {kModeH264Flash, RK_HW_DECODE_CAPS_H264},
    {kModeHevcMain, RK_HW_DECODE_CAPS_HEVC_MAIN},
    {kModeHevcMain10, RK_HW_DECODE_CAPS_HEVC_MAIN10},
    {kModeVp9Profile0, RK_HW_DECODE_CAPS_VP9_PROFILE0},
    {kModeVp9Profile2, RK_HW_DECODE_CAPS_VP9_10BIT_PROFILE2},
};

// One row pairs a decoder profile with one codec id, so a profile that serves two codecs, such as
// kModeVc1D with VC1 and WMV3, takes two rows. The profiles list merely refers to its numbers;
// they live as long as the table because the rows are built in place at namespace scope.
struct DxvaMode {
  GUID profile;
  int codecId;
  // Empty: any profile.
  std::initializer_list<int> profiles;
};
// Rows are tried from top to bottom, but the answer is only yes or no, so their order affects how
// many driver queries are made and not the result.
const DxvaMode kDxvaModes[] = {
    {kModeMpeg2Vld, AV_CODEC_ID_MPEG2VIDEO, {FF_PROFILE_MPEG2_SIMPLE, FF_PROFILE_MPEG2_MAIN}},
    {kModeMpeg2and1Vld, AV_CODEC_ID_MPEG2VIDEO, {FF_PROFILE_MPEG2_SIMPLE, FF_PROFILE_MPEG2_MAIN}},
    {kModeH264F, AV_CODEC_ID_H264, {FF_PROFILE_H264_CONSTRAINED_BASELINE, FF_PROFILE_H264_MAIN, FF_PROFILE_H264_HIGH}},
    {kModeH264E, AV_CODEC_ID_H264, {FF_PROFILE_H264_CONSTRAINED_BASELINE, FF_PROFILE_H264_MAIN, FF_PROFILE_H264_HIGH}},
    {kModeIntelH264E,
     AV_CODEC_ID_H264,
     {FF_PROFILE_H264_CONSTRAINED_BASELINE, FF_PROFILE_H264_MAIN, FF_PROFILE_H264_HIGH}},
    {kModeVc1D2010, AV_CODEC_ID_VC1, {}},
    {kModeVc1D2010, AV_CODEC_ID_WMV3, {}},
    {kModeVc1D, AV_CODEC_ID_VC1, {}},
    {kModeVc1D, AV_CODEC_ID_WMV3, {}},
    {kModeHevcMain10, AV_CODEC_ID_HEVC, {FF_PROFILE_HEVC_MAIN_10}},
    {kModeHevcMain, AV_CODEC_ID_HEVC, {FF_PROFILE_HEVC_MAIN}},
    {kModeVp9Profile0, AV_CODEC_ID_VP9, {FF_PROFILE_VP9_0}},
    {kModeVp9Profile2, AV_CODEC_ID_VP9, {FF_PROFILE_VP9_2}},
};

}  // namespace

int rkDecoderProfileCapsBit(const GUID& profile) {
  for (const ProfileCapsBit& entry : kProfileCapsBits)
    if (entry.profile == profile) return entry.bit;
  return 0;
}

// The answer covers codec, profile and surface format only; picture size and bitrate aren't looked
// at.
bool rkCheckDecoderSupport(ID3D11VideoDevice* videoDevice, int codecId, int hwaccelFlags, int profile,
                           int pixelFormat) {
  if (!videoDevice) return false;
  const UINT count = videoDevice->GetVideoDecoderProfileCount();
  if (count == 0) return false;
  std::vector<GUID> offered(count);
  // One failed query ends the check with false, so the search never runs on a partly filled list.
  for (UINT i = 0; i < count; ++i)
    if (FAILED(videoDevice->GetVideoDecoderProfile(i, &offered[i]))) return false;
  // The decoder context carries FFmpeg's own pixel format numbers.
  const DXGI_FORMAT surface = pixelFormat == AV_PIX_FMT_YUV420P10LE ? DXGI_FORMAT_P010 : DXGI_FORMAT_NV12;
  for (const DxvaMode& mode : kDxvaModes) {
    if (mode.codecId != codecId) continue;
    // The mismatch flag lifts the profile test for the whole table. Without it, an HEVC Main
    // stream skips the Main 10 row and matches the Main row; with it, both rows are candidates.
    const bool anyProfile = mode.profiles.size() == 0 || (hwaccelFlags & AV_HWACCEL_FLAG_ALLOW_PROFILE_MISMATCH);
    if (!anyProfile && std::find(mode.profiles.begin(), mode.profiles.end(), profile) == mode.profiles.end()) continue;
    // The format query is made only for profiles the device has listed.
    if (std::find(offered.begin(), offered.end(), mode.profile) == offered.end()) continue;
    BOOL supported = 0;
    // The call can succeed and still report the format as unsupported, so both results count. A
    // refusal moves on to the next row instead of ending the search.
    if (SUCCEEDED(videoDevice->CheckVideoDecoderFormat(&mode.profile, surface, &supported)) && supported) return true;
  }
  return false;
}
