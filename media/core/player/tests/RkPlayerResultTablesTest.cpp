// The numbers a player reports, their log names and the error-type mapping.

#include "media/core/player/RkPlayerResultTables.h"

#include <gtest/gtest.h>

namespace {

TEST(RkPlayerResultTables, NameFunctionsAndTheirUnknownTexts) {
  const struct {
    const char* (*fn)(int32_t);
    int32_t value;
    const char* name;
  } cases[] = {
      {asyncCallTypeToString, 1, "ASYNC_CALL_PREPARE"},
      {asyncCallTypeToString, 6, "ASYNC_CALL_SELECT_PROGRAM"},
      {asyncCallTypeToString, 0, "ASYNC_CALL_UNKNOWN"},
      {asyncCallTypeToString, 7, "ASYNC_CALL_UNKNOWN"},
      {infoTypeToString, 101, "INFO_LONG0_FIRST_CLIP_OPENED"},
      {infoTypeToString, 154, "INFO_LONG0_EOS"},
      {infoTypeToString, 201, "INFO_LONG0_BUFFERING_END"},
      {infoTypeToString, 202, "INFO_LONG_UNKNOWN"},
      {infoTypeToString, 209, "INFO_LONG2_VIDEO_DROP_FRAME_EVENT"},
      {infoTypeToString, 253, "INFO_LONG1_DRM_FATAL_ERROR"},
      {infoTypeToString, 500, "INFO_LONG_UNKNOWN"},
      {infoObjectTypeToString, 500, "INFO_OBJECT_VIDEO_CROP"},
      {infoObjectTypeToString, 506, "INFO_OBJECT_SUBTITLE_NOTE"},
      {infoObjectTypeToString, 507, "INFO_OBJECT_UNKNOWN"},
      {detailInfoKeyToString, 0, "TRACKING_FIRST_START"},
      {detailInfoKeyToString, 5, "TRACKING_DEMUX_THREAD_ON_PREAPRED"},
      {detailInfoKeyToString, 10, "TRACKING_FIRST_AUDIO_FRAME_RENDERED"},
      {detailInfoKeyToString, 11, "UNKNOWN"},
      {detailInfoKeyToString, -1, "UNKNOWN"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.fn(c.value), c.name) << c.value;
}

// Range edges of every family, both decoding classes for each medium, and the
// codes that sit between classes.
TEST(RkPlayerResultTables, ErrorTypeOfEveryCodeFamily) {
  const struct {
    int32_t code;
    int32_t mediaType;
    int32_t errorType;
  } cases[] = {
      {0, -1, 1000},
      {-1, -1, 1001},
      {INT32_MIN, 0, 1001},
      {11000050, -1, 1001},  // creation failure
      {11000032, -1, 1001},  // end of file
      {11009999, -1, 1001},
      // 1101xxxx
      {11010000, -1, 1001},
      {11010001, -1, 1103},
      {11010002, -1, 1104},
      {11010003, -1, 1001},
      {11010099, -1, 1001},
      {11010100, -1, 1100},
      {11010199, -1, 1100},
      {11010200, 0, 1200},
      {11010299, 1, 1200},
      {11010300, -1, 1001},
      {11010399, -1, 1001},
      {11010400, -1, 1300},
      {11010499, -1, 1300},
      {11010500, -1, 1001},
      {11019999, -1, 1001},
      // 1102xxxx
      {11020000, -1, 1101},
      {11020099, -1, 1101},
      {11020100, -1, 1100},
      {11021001, -1, 1102},
      {11021002, -1, 1100},
      {11021003, -1, 1101},
      {11021004, -1, 1102},
      {11021005, -1, 1102},
      {11022002, -1, 1101},
      {11022003, -1, 1102},
      {11022005, -1, 1102},
      {11022006, -1, 1100},
      {11022010, -1, 1102},
      {11022099, -1, 1100},
      {11022100, -1, 1101},
      {11022199, -1, 1101},
      {11022200, -1, 1100},
      {11023049, -1, 1100},
      {11023050, -1, 1101},
      {11023069, -1, 1101},
      {11023070, -1, 1100},
      {11023250, -1, 1101},
      {11023269, -1, 1101},
      {11029999, -1, 1100},
      // 1103xxxx: class A and class B per medium
      {11030001, 0, 1220},
      {11030002, 1, 1210},
      {11030002, -1, 1200},
      {11030003, 3, 1230},
      {11030004, 0, 1221},
      {11030004, 1, 1211},
      {11030004, 3, 1231},
      {11030004, 2, 1200},
      {11030104, 1, 1211},
      {11030204, 0, 1220},
      {11030205, 0, 1200},
      {11030205, 1, 1200},
      {11030206, 0, 1221},
      {11030208, 3, 1231},
      {11030209, 0, 1200},
      {11030307, 1, 1210},
      {11030308, 1, 1211},
      {11030405, 3, 1230},
      {11030407, 0, 1221},
      {11030506, 0, 1220},
      {11030508, 1, 1211},
      {11030603, 3, 1230},
      {11030604, 0, 1221},
      {11030605, 0, 1200},
      {11030000, 0, 1200},
      {11039999, 1, 1200},
      // the other families
      {11040000, -1, 1600},
      {11049999, -1, 1600},
      {11050000, -1, 1500},
      {11059999, -1, 1500},
      {11060000, -1, 1300},
      {11069999, -1, 1300},
      {11070000, -1, 1100},
      {11079999, -1, 1100},
      {11080000, -1, 1001},
  };
  for (const auto& c : cases)
    EXPECT_EQ(convertErrorCodeToErrorType(c.code, c.mediaType), c.errorType) << c.code << " media " << c.mediaType;
}

}  // namespace
