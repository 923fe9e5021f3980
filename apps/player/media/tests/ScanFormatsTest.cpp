// Format codes and result centres of the scan reply.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/player/media/ScanFormats.h"

namespace {

using player_media::computeResultCenter;
using player_media::formatNameToCode;

// Checks the two conversions behind a scan reply, without any engine: format names are looked up
// in a table of expected codes, and corner lists are reduced to a relative centre. Inputs that
// cannot be converted must give the fixed answers 0 and (-1, -1).
TEST(ScanReplyFormats, NamesMapToTheHostCodes) {
  struct Case {
    const char* name;
    int code;
  };
  // Hyphen and underscore spellings of one symbology share a code. The entries at the end expect
  // 0: names without a code, and near misses in case or with a trailing space, which show that
  // nothing is trimmed or folded.
  const Case cases[] = {
      {"", 0},
      {"EAN-2", 1},
      {"EAN-5", 2},
      {"EAN-8", 3},
      {"EAN_8", 3},
      {"EAN-13", 4},
      {"EAN_13", 4},
      {"UPC-A", 5},
      {"UPC_A", 5},
      {"UPC-E", 6},
      {"UPC_E", 6},
      {"DATABAR", 7},
      {"DATABAR-EXP", 8},
      {"CODE-39", 9},
      {"CODE_39", 9},
      {"CODE-93", 10},
      {"CODE_93", 10},
      {"CODE-128", 11},
      {"CODE_128", 11},
      {"COMPOSITE", 12},
      {"I/25", 13},
      {"ITF", 13},
      {"ISBN10", 14},
      {"RSS_14", 15},
      {"RSS_EXPANDED", 16},
      {"CODABAR", 17},
      {"MAXICODE", 18},
      {"QR_CODE", 19},
      {"PDF_417", 20},
      {"DATA_MATRIX", 21},
      {"VQ_CODE", 22},
      {"CODE_25", 0},
      {"AZTEC", 0},
      {"UPC_EAN_EXTENSION", 0},
      {"qr_code", 0},
      {"QR_CODE ", 0},
      {"Itf", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(formatNameToCode(c.name), c.code) << c.name;
}

TEST(ScanReplyFormats, CentreOfFourCornersOrUnknown) {
  const std::vector<OvrinPoint> box = {{10, 20}, {50, 20}, {50, 60}, {10, 60}};
  // The x mean is (10 + 50 + 50 + 10) / 4 = 30, and 30 / 100 = 0.3; the y mean is 40, and 40 / 80
  // = 0.5.
  const auto [cx, cy] = computeResultCenter(box, 100, 80);
  EXPECT_DOUBLE_EQ(cx, 0.3);
  EXPECT_DOUBLE_EQ(cy, 0.5);

  const std::vector<std::vector<OvrinPoint>> unknown = {
      {{10, 20}, {50, 20}, {50, 60}},                      // three points
      {{10, 20}, {50, 20}, {50, 60}, {10, 60}, {30, 30}},  // five
      {{150, 20}, {250, 20}, {250, 60}, {150, 60}},        // centre right of the image
      {{-90, -20}, {-50, -20}, {-50, -10}, {-90, -10}},    // left of and above it
  };
  for (const std::vector<OvrinPoint>& points : unknown) {
    EXPECT_EQ(computeResultCenter(points, 100, 80), std::make_pair(-1.0, -1.0)) << points.size();
  }
  // A zero width has no fraction to give, so valid corners still yield the unknown centre.
  EXPECT_EQ(computeResultCenter(box, 0, 80), std::make_pair(-1.0, -1.0));
}

}  // namespace
