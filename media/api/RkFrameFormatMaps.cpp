#include "media/api/RkFrameFormatMaps.h"

#include <map>

#include "media/core/utils/RkMediaEnums.h"

namespace rk_lorvex {
namespace {

int32_t lookUpFormat(const std::map<int32_t, int32_t>& table, int32_t key) {
  const auto it = table.find(key);
  return it == table.end() ? -1 : it->second;
}

}  // namespace

int32_t mapCoreSampleFormat(int32_t coreSampleFormat) {
  static const std::map<int32_t, int32_t> table = {
      {RK_SAMPLE_FMT_NONE, -1}, {RK_SAMPLE_FMT_U8, 0},   {RK_SAMPLE_FMT_S16, 1},  {RK_SAMPLE_FMT_S32, 2},
      {RK_SAMPLE_FMT_FLT, 3},   {RK_SAMPLE_FMT_DBL, 4},  {RK_SAMPLE_FMT_U8P, 5},  {RK_SAMPLE_FMT_S16P, 6},
      {RK_SAMPLE_FMT_S32P, 7},  {RK_SAMPLE_FMT_FLTP, 8}, {RK_SAMPLE_FMT_DBLP, 9}, {RK_SAMPLE_FMT_S64, 10},
      {RK_SAMPLE_FMT_S64P, 11},
  };
  return lookUpFormat(table, coreSampleFormat);
}

}  // namespace rk_lorvex
