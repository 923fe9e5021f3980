#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkMediaEnums.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// Core symbols that the linked FFmpeg no longer has under the same name. Inside
// this namespace the X-macro tables below find these first; every other name
// resolves to FFmpeg's own enumerator.
namespace ffmpeg_gaps {
// Hardware-acceleration formats FFmpeg removed; nothing decodes into them.
constexpr AVPixelFormat AV_PIX_FMT_VAAPI_MOCO = AV_PIX_FMT_NONE;
constexpr AVPixelFormat AV_PIX_FMT_VAAPI_IDCT = AV_PIX_FMT_NONE;
// Renamed: the VA-API surface format is now plain AV_PIX_FMT_VAAPI.
constexpr AVPixelFormat AV_PIX_FMT_VAAPI_VLD = AV_PIX_FMT_VAAPI;
#if !FF_API_XVMC
constexpr AVPixelFormat AV_PIX_FMT_XVMC = AV_PIX_FMT_NONE;
#endif
// The core's own timing-only frames have no FFmpeg counterpart.
constexpr AVPixelFormat AV_PIX_FMT_DUMMY = AV_PIX_FMT_NONE;

#define RK_PIX_PAIR_(word) std::pair<int, int>{RK_PIX_FMT_##word, AV_PIX_FMT_##word},
constexpr std::pair<int, int> kPixelPairs[] = {RK_PIXEL_FORMATS(RK_PIX_PAIR_)};
#undef RK_PIX_PAIR_

#define RK_CODEC_PAIR_FIRST_(word, base) std::pair<int, int>{RK_CODEC_ID_##word, AV_CODEC_ID_##word},
#define RK_CODEC_PAIR_NEXT_(word) std::pair<int, int>{RK_CODEC_ID_##word, AV_CODEC_ID_##word},
constexpr std::pair<int, int> kCodecPairs[] = {RK_CODEC_ID_BLOCKS(RK_CODEC_PAIR_FIRST_, RK_CODEC_PAIR_NEXT_)};
#undef RK_CODEC_PAIR_FIRST_
#undef RK_CODEC_PAIR_NEXT_
}  // namespace ffmpeg_gaps

constexpr std::pair<int, int> kSamplePairs[] = {
    {RK_SAMPLE_FMT_U8, AV_SAMPLE_FMT_U8},     {RK_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16},
    {RK_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S32},   {RK_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_FLT},
    {RK_SAMPLE_FMT_DBL, AV_SAMPLE_FMT_DBL},   {RK_SAMPLE_FMT_U8P, AV_SAMPLE_FMT_U8P},
    {RK_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S16P}, {RK_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S32P},
    {RK_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLTP}, {RK_SAMPLE_FMT_DBLP, AV_SAMPLE_FMT_DBLP},
    {RK_SAMPLE_FMT_S64, AV_SAMPLE_FMT_S64},   {RK_SAMPLE_FMT_S64P, AV_SAMPLE_FMT_S64P},
};

// A two-way lookup over (core, FFmpeg) pairs; pairs whose FFmpeg side is the
// "none" value only exist in the core direction.
class PairIndex {
 public:
  template <size_t N>
  PairIndex(const std::pair<int, int> (&pairs)[N], int avNone) : byCore_(std::begin(pairs), std::end(pairs)) {
    std::sort(byCore_.begin(), byCore_.end());
    for (const auto& [core, av] : byCore_) {
      if (av != avNone) byAv_.emplace_back(av, core);
    }
    std::sort(byAv_.begin(), byAv_.end());
  }

  int toAv(int core, int avNone) const { return find(byCore_, core, avNone); }
  int toCore(int av, int coreNone) const { return find(byAv_, av, coreNone); }

 private:
  static int find(const std::vector<std::pair<int, int>>& sorted, int key, int missing) {
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                                     [](const std::pair<int, int>& entry, int k) { return entry.first < k; });
    return it != sorted.end() && it->first == key ? it->second : missing;
  }

  std::vector<std::pair<int, int>> byCore_;
  std::vector<std::pair<int, int>> byAv_;
};

const PairIndex& codecIndex() {
  static const PairIndex index(ffmpeg_gaps::kCodecPairs, AV_CODEC_ID_NONE);
  return index;
}

const PairIndex& pixelIndex() {
  static const PairIndex index(ffmpeg_gaps::kPixelPairs, AV_PIX_FMT_NONE);
  return index;
}

const PairIndex& sampleIndex() {
  static const PairIndex index(kSamplePairs, AV_SAMPLE_FMT_NONE);
  return index;
}

}  // namespace

int RkFFmpegWrapperUtils::RkCodecIdToAVCodecId(int rkCodecId) {
  return codecIndex().toAv(rkCodecId, AV_CODEC_ID_NONE);
}

int RkFFmpegWrapperUtils::AVCodecIdToRkCodecId(int avCodecId) {
  return codecIndex().toCore(avCodecId, RK_CODEC_ID_NONE);
}

int RkFFmpegWrapperUtils::RkPixelFormatToAVPixelFormat(int rkPixelFormat) {
  return pixelIndex().toAv(rkPixelFormat, AV_PIX_FMT_NONE);
}

int RkFFmpegWrapperUtils::AVPixelFormatToRkPixelFormat(int avPixelFormat) {
  return pixelIndex().toCore(avPixelFormat, RK_PIX_FMT_NONE);
}

int RkFFmpegWrapperUtils::RkSampleFormatToAVSampleFormat(int rkSampleFormat) {
  return sampleIndex().toAv(rkSampleFormat, AV_SAMPLE_FMT_NONE);
}

int RkFFmpegWrapperUtils::AVSampleFormatToRkSampleFormat(int avSampleFormat) {
  return sampleIndex().toCore(avSampleFormat, RK_SAMPLE_FMT_NONE);
}
