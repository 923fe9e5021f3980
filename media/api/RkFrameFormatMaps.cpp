#include "media/api/RkFrameFormatMaps.h"

#include <map>
#include <set>

#include "media/core/utils/RkMediaEnums.h"

namespace rk_lorvex {
namespace {

int32_t lookUpFormat(const std::map<int32_t, int32_t>& table, int32_t key) {
  const auto it = table.find(key);
  return it == table.end() ? -1 : it->second;
}

}  // namespace

int32_t mapCorePixelFormat(int32_t corePixelFormat) {
  static const std::map<int32_t, int32_t> table = {
      {RK_PIX_FMT_NONE, -1}, {RK_PIX_FMT_YUV420P, 0}, {RK_PIX_FMT_RGB24, 2},     {RK_PIX_FMT_BGR24, 3},
      {RK_PIX_FMT_RGBA, 26}, {RK_PIX_FMT_BGRA, 28},   {RK_PIX_FMT_RGB565LE, 37},
  };
  return lookUpFormat(table, corePixelFormat);
}

int32_t mapCoreSampleFormat(int32_t coreSampleFormat) {
  static const std::map<int32_t, int32_t> table = {
      {RK_SAMPLE_FMT_NONE, -1}, {RK_SAMPLE_FMT_U8, 0},   {RK_SAMPLE_FMT_S16, 1},  {RK_SAMPLE_FMT_S32, 2},
      {RK_SAMPLE_FMT_FLT, 3},   {RK_SAMPLE_FMT_DBL, 4},  {RK_SAMPLE_FMT_U8P, 5},  {RK_SAMPLE_FMT_S16P, 6},
      {RK_SAMPLE_FMT_S32P, 7},  {RK_SAMPLE_FMT_FLTP, 8}, {RK_SAMPLE_FMT_DBLP, 9}, {RK_SAMPLE_FMT_S64, 10},
      {RK_SAMPLE_FMT_S64P, 11},
  };
  return lookUpFormat(table, coreSampleFormat);
}

uint64_t mapCoreChannelLayout(uint64_t coreChannelLayout) {
  static const std::set<uint64_t> known = {
      RK_CH_LAYOUT_MONO,
      RK_CH_LAYOUT_STEREO,
      RK_CH_LAYOUT_2POINT1,
      RK_CH_LAYOUT_2_1,
      RK_CH_LAYOUT_SURROUND,
      RK_CH_LAYOUT_3POINT1,
      RK_CH_LAYOUT_4POINT0,
      RK_CH_LAYOUT_4POINT1,
      RK_CH_LAYOUT_2_2,
      RK_CH_LAYOUT_QUAD,
      RK_CH_LAYOUT_5POINT0,
      RK_CH_LAYOUT_5POINT1,
      RK_CH_LAYOUT_5POINT0_BACK,
      RK_CH_LAYOUT_5POINT1_BACK,
      RK_CH_LAYOUT_6POINT0,
      RK_CH_LAYOUT_6POINT0_FRONT,
      RK_CH_LAYOUT_HEXAGONAL,
      RK_CH_LAYOUT_6POINT1,
      RK_CH_LAYOUT_6POINT1_BACK,
      RK_CH_LAYOUT_6POINT1_FRONT,
      RK_CH_LAYOUT_7POINT0,
      RK_CH_LAYOUT_7POINT0_FRONT,
      RK_CH_LAYOUT_7POINT1,
      RK_CH_LAYOUT_7POINT1_WIDE,
      RK_CH_LAYOUT_7POINT1_WIDE_BACK,
      RK_CH_LAYOUT_OCTAGONAL,
      RK_CH_LAYOUT_HEXADECAGONAL,
      RK_CH_LAYOUT_STEREO_DOWNMIX,
  };
  return known.count(coreChannelLayout) ? coreChannelLayout : 0;
}

}  // namespace rk_lorvex
