/*
 * Translates what the barcode engine reports into reply values: a format name into a number, and
 * corner points into a centre relative to the picture's size.
 */
#include "apps/player/media/ScanFormats.h"

#include <algorithm>
#include <map>

namespace player_media {

// Names must match exactly, case included. Both spellings of a format share a code, as "EAN-13"
// and "EAN_13" give 4; 0 is left for names not listed.
int formatNameToCode(const std::string& name) {
  static const std::map<std::string, int> kCodes = {
      {"EAN-2", 1},      {"EAN-5", 2},     {"EAN-8", 3},    {"EAN_8", 3},    {"EAN-13", 4},       {"EAN_13", 4},
      {"UPC-A", 5},      {"UPC_A", 5},     {"UPC-E", 6},    {"UPC_E", 6},    {"DATABAR", 7},      {"DATABAR-EXP", 8},
      {"CODE-39", 9},    {"CODE_39", 9},   {"CODE-93", 10}, {"CODE_93", 10}, {"CODE-128", 11},    {"CODE_128", 11},
      {"COMPOSITE", 12}, {"I/25", 13},     {"ITF", 13},     {"ISBN10", 14},  {"RSS_14", 15},      {"RSS_EXPANDED", 16},
      {"CODABAR", 17},   {"MAXICODE", 18}, {"QR_CODE", 19}, {"PDF_417", 20}, {"DATA_MATRIX", 21}, {"VQ_CODE", 22},
  };
  const auto found = kCodes.find(name);
  return found == kCodes.end() ? 0 : found->second;
}

// Takes the middle of the corners' bounding box, not their average. Corners from x = 100 to 300 in
// a picture 800 wide give 400 * 0.5 / 800 = 0.25.
std::pair<double, double> computeResultCenter(const std::vector<OvrinPoint>& corners, int width, int height) {
  const std::pair<double, double> unknown{-1.0, -1.0};
  if (corners.size() != 4 || width <= 0 || height <= 0) return unknown;
  // Each minimum starts at the far edge and each maximum at 0, so the first corner inside the
  // picture replaces them.
  float minX = static_cast<float>(width), maxX = 0, minY = static_cast<float>(height), maxY = 0;
  for (const OvrinPoint& p : corners) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  const double cx = static_cast<double>(minX + maxX) * 0.5 / width;
  const double cy = static_cast<double>(minY + maxY) * 0.5 / height;
  // Written so that a NaN (from a NaN corner) also counts as outside.
  if (!(cx >= 0.0 && cx <= 1.0) || !(cy >= 0.0 && cy <= 1.0)) return unknown;
  return {cx, cy};
}

}  // namespace player_media
