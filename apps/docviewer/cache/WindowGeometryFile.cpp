/*
 * Keeps a window rectangle as a small JSON object in one file of the caller's folder. Reading
 * gathers the four integers in a local result and marks it valid only after the checks have
 * passed, so the caller gets either a complete rectangle or the zeroed default. Writing stores the
 * numbers as given; the ranges are checked on reading.
 */
#include "apps/docviewer/cache/WindowGeometryFile.h"

#include "apps/docviewer/cache/JsonFile.h"
#include "support/TextConv.h"

namespace docviewer {

namespace {

constexpr int32_t kLargestCoordinate = 100000;

bool readInt(const Json::Value& object, const char* key, int32_t& out) {
  const Json::Value* value = object.find(key, key + std::char_traits<char>::length(key));
  if (value == nullptr) return false;
  // A whole number written as such; 5.0 is a double to the reader.
  if (value->type() != Json::intValue && value->type() != Json::uintValue) return false;
  // 3000000000 passes the type check above but does not fit 32 bits, so asInt() must not be
  // reached with it.
  if (!value->isInt()) return false;
  out = value->asInt();
  return true;
}

}  // namespace

WindowGeometry ReadWindowGeometry(const std::u16string& folder) {
  if (folder.empty()) return {};
  const auto root = ReadJsonFile(support::utf16ToUtf8(folder) + kWindowGeometryFileName);
  if (!root || !root->isObject()) return {};
  WindowGeometry read;
  if (!readInt(*root, "l", read.x) || !readInt(*root, "t", read.y) || !readInt(*root, "w", read.width) ||
      !readInt(*root, "h", read.height))
    return {};
  if (read.width < 1 || read.height < 1 || read.x > kLargestCoordinate || read.y > kLargestCoordinate ||
      read.width > kLargestCoordinate || read.height > kLargestCoordinate)
    return {};
  read.valid = true;
  return read;
}

void WriteWindowGeometry(int32_t x, int32_t y, int32_t width, int32_t height, const std::u16string& folder) {
  if (folder.empty()) return;
  Json::Value object(Json::objectValue);
  object["l"] = x;
  object["t"] = y;
  object["w"] = width;
  object["h"] = height;
  WriteJsonFile(support::utf16ToUtf8(folder) + kWindowGeometryFileName, object);
}

}  // namespace docviewer
