/*
 * Translates numbers and header maps between the SDK's terms and the core's. Each number converter
 * builds its table once, in a function-local static, and searches it with lookUp, so an unknown
 * input gives a fixed fallback instead of passing through. That fallback differs by converter: -1,
 * 0, 4 or RK_PIX_FMT_NONE. The static_asserts stop the build if the core's constants and FFmpeg's
 * drift apart. ConvertHeaderMap works without a table: it walks the map's keys and adds UTF-8
 * pairs to a map the caller owns.
 */
#include "media/api/RkValueTranslation.h"

#include <libavutil/channel_layout.h>
#include <libavutil/pixfmt.h>

#include <initializer_list>
#include <iterator>
#include <utility>

#include "media/api/IRkArray.h"
#include "media/api/IRkMap.h"
#include "media/core/utils/RkMediaEnums.h"
#include "support/TextConv.h"

namespace rk_lorvex {
namespace {

// Builds a table from its pairs in order; a repeated key keeps its first value.
template <typename Key>
std::map<Key, Key> buildTable(std::initializer_list<std::pair<Key, Key>> pairs) {
  std::map<Key, Key> table;
  // insert leaves an existing key alone, where operator[] with an assignment would let the last
  // pair win.
  for (const auto& pair : pairs) table.insert(pair);
  return table;
}

// Only reads the table, so concurrent callers need no lock once the static is built.
template <typename Key>
Key lookUp(const std::map<Key, Key>& table, Key key, Key fallback) {
  const auto it = table.find(key);
  return it == table.end() ? fallback : it->second;
}

// The SDK hands the core FFmpeg's numbers: a pixel format and a channel layout
// of either side must be the same value as FFmpeg's, pinned here by name.
constexpr bool samePixelFormat(RkPixelFormat core, AVPixelFormat ffmpeg, int32_t number) {
  // Testing both sides against the number also catches the two enums moving together, which
  // comparing them with each other would miss.
  return static_cast<int32_t>(core) == number && static_cast<int32_t>(ffmpeg) == number;
}

static_assert(samePixelFormat(RK_PIX_FMT_NONE, AV_PIX_FMT_NONE, -1));
static_assert(samePixelFormat(RK_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, 0));
static_assert(samePixelFormat(RK_PIX_FMT_RGB24, AV_PIX_FMT_RGB24, 2));
static_assert(samePixelFormat(RK_PIX_FMT_BGR24, AV_PIX_FMT_BGR24, 3));
static_assert(samePixelFormat(RK_PIX_FMT_RGBA, AV_PIX_FMT_RGBA, 26));
static_assert(samePixelFormat(RK_PIX_FMT_BGRA, AV_PIX_FMT_BGRA, 28));
static_assert(samePixelFormat(RK_PIX_FMT_RGB565LE, AV_PIX_FMT_RGB565LE, 37));

// Pins the single-channel bits, which kMasks below spells out as plain hex numbers.
static_assert(AV_CH_FRONT_LEFT == 0x1 && AV_CH_FRONT_RIGHT == 0x2 && AV_CH_FRONT_CENTER == 0x4);
static_assert(AV_CH_LOW_FREQUENCY == 0x8 && AV_CH_BACK_LEFT == 0x10 && AV_CH_BACK_RIGHT == 0x20);
static_assert(AV_CH_FRONT_LEFT_OF_CENTER == 0x40 && AV_CH_FRONT_RIGHT_OF_CENTER == 0x80);
static_assert(AV_CH_BACK_CENTER == 0x100 && AV_CH_SIDE_LEFT == 0x200 && AV_CH_SIDE_RIGHT == 0x400);
static_assert(AV_CH_TOP_CENTER == 0x800 && AV_CH_TOP_FRONT_LEFT == 0x1000 && AV_CH_TOP_FRONT_CENTER == 0x2000);
static_assert(AV_CH_TOP_FRONT_RIGHT == 0x4000 && AV_CH_TOP_BACK_LEFT == 0x8000);
static_assert(AV_CH_TOP_BACK_CENTER == 0x10000 && AV_CH_TOP_BACK_RIGHT == 0x20000);
static_assert(AV_CH_STEREO_LEFT == 0x20000000 && AV_CH_STEREO_RIGHT == 0x40000000);
static_assert(AV_CH_WIDE_LEFT == 0x80000000ULL && AV_CH_WIDE_RIGHT == 0x100000000ULL);
static_assert(AV_CH_SURROUND_DIRECT_LEFT == 0x200000000ULL && AV_CH_SURROUND_DIRECT_RIGHT == 0x400000000ULL);
static_assert(AV_CH_LOW_FREQUENCY_2 == 0x800000000ULL);
// FFmpeg's flag for a layout in native channel order (deprecated there).
static_assert(AV_CH_LAYOUT_NATIVE == 0x8000000000000000ULL);

// kMasks lists these layouts by the core's names, so a mismatch would let through a mask that
// FFmpeg reads as a different set of channels.
static_assert(RK_CH_LAYOUT_MONO == AV_CH_LAYOUT_MONO);
static_assert(RK_CH_LAYOUT_STEREO == AV_CH_LAYOUT_STEREO);
static_assert(RK_CH_LAYOUT_2POINT1 == AV_CH_LAYOUT_2POINT1);
static_assert(RK_CH_LAYOUT_2_1 == AV_CH_LAYOUT_2_1);
static_assert(RK_CH_LAYOUT_SURROUND == AV_CH_LAYOUT_SURROUND);
static_assert(RK_CH_LAYOUT_3POINT1 == AV_CH_LAYOUT_3POINT1);
static_assert(RK_CH_LAYOUT_4POINT0 == AV_CH_LAYOUT_4POINT0);
static_assert(RK_CH_LAYOUT_4POINT1 == AV_CH_LAYOUT_4POINT1);
static_assert(RK_CH_LAYOUT_2_2 == AV_CH_LAYOUT_2_2);
static_assert(RK_CH_LAYOUT_QUAD == AV_CH_LAYOUT_QUAD);
static_assert(RK_CH_LAYOUT_5POINT0 == AV_CH_LAYOUT_5POINT0);
static_assert(RK_CH_LAYOUT_5POINT1 == AV_CH_LAYOUT_5POINT1);
static_assert(RK_CH_LAYOUT_5POINT0_BACK == AV_CH_LAYOUT_5POINT0_BACK);
static_assert(RK_CH_LAYOUT_5POINT1_BACK == AV_CH_LAYOUT_5POINT1_BACK);
static_assert(RK_CH_LAYOUT_6POINT0 == AV_CH_LAYOUT_6POINT0);
static_assert(RK_CH_LAYOUT_6POINT0_FRONT == AV_CH_LAYOUT_6POINT0_FRONT);
static_assert(RK_CH_LAYOUT_HEXAGONAL == AV_CH_LAYOUT_HEXAGONAL);
static_assert(RK_CH_LAYOUT_6POINT1 == AV_CH_LAYOUT_6POINT1);
static_assert(RK_CH_LAYOUT_6POINT1_BACK == AV_CH_LAYOUT_6POINT1_BACK);
static_assert(RK_CH_LAYOUT_6POINT1_FRONT == AV_CH_LAYOUT_6POINT1_FRONT);
static_assert(RK_CH_LAYOUT_7POINT0 == AV_CH_LAYOUT_7POINT0);
static_assert(RK_CH_LAYOUT_7POINT0_FRONT == AV_CH_LAYOUT_7POINT0_FRONT);
static_assert(RK_CH_LAYOUT_7POINT1 == AV_CH_LAYOUT_7POINT1);
static_assert(RK_CH_LAYOUT_7POINT1_WIDE == AV_CH_LAYOUT_7POINT1_WIDE);
static_assert(RK_CH_LAYOUT_7POINT1_WIDE_BACK == AV_CH_LAYOUT_7POINT1_WIDE_BACK);
static_assert(RK_CH_LAYOUT_OCTAGONAL == AV_CH_LAYOUT_OCTAGONAL);
static_assert(RK_CH_LAYOUT_HEXADECAGONAL == AV_CH_LAYOUT_HEXADECAGONAL);
static_assert(RK_CH_LAYOUT_STEREO_DOWNMIX == AV_CH_LAYOUT_STEREO_DOWNMIX);

// A null text becomes an empty string, since the converter is given only non-null text.
std::string textToUtf8(const char16_t* text) { return text ? support::utf16ToUtf8(text) : std::string(); }

}  // namespace

// The tables keep the pairs in their insertion order, several to a line.
// clang-format off
int32_t ConvertCoreErrorType(int32_t coreErrorType) {
  // Each pair maps a number to itself, so the table works as a filter: 1001 stays 1001, while 1002
  // is not listed and becomes -1.
  static const std::map<int32_t, int32_t> table = buildTable<int32_t>({
      {1000, 1000}, {1001, 1001}, {1100, 1100}, {1101, 1101}, {1102, 1102}, {1103, 1103},
      {1104, 1104}, {1200, 1200}, {1210, 1210}, {1211, 1211}, {1220, 1220}, {1221, 1221},
      {1230, 1230}, {1231, 1231}, {1300, 1300}, {1500, 1500}, {1600, 1600}});
  return lookUp(table, coreErrorType, -1);
}

int32_t ConvertPropertyId(int32_t sdkPropertyId) {
  // The core's numbers have gaps, so no offset would do: 4 gives 103, 5 gives 201, 10 gives 206
  // and 11 gives 208. Because 0 is a real id that maps to 0, the fallback has to be -1.
  static const std::map<int32_t, int32_t> table = buildTable<int32_t>({
      {0, 0}, {1, 100}, {2, 101}, {3, 102}, {4, 103}, {5, 201}, {6, 202},
      {7, 203}, {8, 204}, {9, 205}, {10, 206}, {11, 208}, {12, 209}});
  return lookUp(table, sdkPropertyId, -1);
}

int32_t ConvertOptionalParamKey(int32_t sdkKey) {
  // Four keys change: 126 to 127, 204 to 214, 205 to 207 and 206 to 208; the others keep their
  // number. The table goes one way only, so passing an already converted 207 gives -1.
  static const std::map<int32_t, int32_t> table = buildTable<int32_t>({
      {100, 100}, {101, 101}, {102, 102}, {103, 103}, {104, 104}, {105, 105}, {106, 106}, {107, 107},
      {108, 108}, {109, 109}, {121, 121}, {110, 110}, {111, 111}, {112, 112}, {113, 113}, {114, 114},
      {115, 115}, {117, 117}, {118, 118}, {119, 119}, {120, 120}, {122, 122}, {123, 123}, {124, 124},
      {125, 125}, {126, 127}, {200, 200}, {201, 201}, {202, 202}, {203, 203}, {204, 214}, {205, 207},
      {206, 208}, {216, 216}, {300, 300}, {301, 301}, {302, 302}, {303, 303}, {310, 310}, {311, 311},
      {312, 312}, {313, 313}, {400, 400}, {401, 401}, {404, 404}, {405, 405}, {406, 406}, {407, 407},
      {408, 408}, {410, 410}, {411, 411}, {412, 412}, {415, 415}, {417, 417}});
  return lookUp(table, sdkKey, -1);
}

int32_t ConvertCoreInfoType(int32_t coreInfoType) {
  // The core's clip end (153) is the SDK's clip end (152); the core's clip
  // start (152) has no SDK partner.
  static const std::map<int32_t, int32_t> table = buildTable<int32_t>({
      {101, 101}, {102, 102}, {103, 103}, {104, 104}, {105, 105}, {106, 106}, {107, 107},
      {150, 150}, {151, 151}, {153, 152}, {200, 200}, {201, 201}, {203, 203}, {204, 204},
      {205, 205}, {206, 206}, {207, 207}, {208, 208}, {251, 251}, {252, 252}});
  // No pair yields 0, so 0 plainly means that the SDK has no such type: 152 and 202 give 0, while
  // 153 gives 152.
  return lookUp(table, coreInfoType, 0);
}

int32_t ConvertVideoGravity(int32_t gravity) {
  // Scale modes: 0 aspect fit, 1 aspect fill, 2 fill, 3 aspect fill keeping
  // subtitles, 4 centre, 5 4:3, 6 16:9.
  static const std::map<int32_t, int32_t> table = buildTable<int32_t>({
      {0, 4}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 5}, {6, 6}});
  // SDK values 1 to 4 sit one above their scale mode, and 0 means centre. An unknown value such as
  // 7 is treated like 0 and gives 4.
  return lookUp(table, gravity, 4);
}

int32_t ConvertCorePixelFormat(int32_t corePixelFormat) {
  static const std::map<int32_t, int32_t> table = buildTable<int32_t>({
      {RK_PIX_FMT_NONE, RK_PIX_FMT_NONE},     {RK_PIX_FMT_YUV420P, RK_PIX_FMT_YUV420P},
      {RK_PIX_FMT_RGB24, RK_PIX_FMT_RGB24},   {RK_PIX_FMT_BGR24, RK_PIX_FMT_BGR24},
      {RK_PIX_FMT_RGBA, RK_PIX_FMT_RGBA},     {RK_PIX_FMT_BGRA, RK_PIX_FMT_BGRA},
      {RK_PIX_FMT_RGB565LE, RK_PIX_FMT_RGB565LE}});
  // RK_PIX_FMT_NONE is -1 and also a key, so a result of -1 means either no format or one outside
  // the table, such as 1.
  return lookUp(table, corePixelFormat, static_cast<int32_t>(RK_PIX_FMT_NONE));
}

uint64_t ConvertCoreChannelLayout(uint64_t coreChannelLayout) {
  // Every known mask maps to itself: the single channels first, then the named
  // layouts (mono repeats front centre; the first pair stays).
  static constexpr uint64_t kMasks[] = {
      0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000,
      0x10000, 0x20000, 0x20000000, 0x40000000, 0x80000000, 0x100000000, 0x200000000, 0x400000000,
      0x800000000, 0x8000000000000000,
      RK_CH_LAYOUT_MONO, RK_CH_LAYOUT_STEREO, RK_CH_LAYOUT_2POINT1, RK_CH_LAYOUT_2_1, RK_CH_LAYOUT_SURROUND,
      RK_CH_LAYOUT_3POINT1, RK_CH_LAYOUT_4POINT0, RK_CH_LAYOUT_4POINT1, RK_CH_LAYOUT_2_2, RK_CH_LAYOUT_QUAD,
      RK_CH_LAYOUT_5POINT0, RK_CH_LAYOUT_5POINT1, RK_CH_LAYOUT_5POINT0_BACK, RK_CH_LAYOUT_5POINT1_BACK,
      RK_CH_LAYOUT_6POINT0, RK_CH_LAYOUT_6POINT0_FRONT, RK_CH_LAYOUT_HEXAGONAL, RK_CH_LAYOUT_6POINT1,
      RK_CH_LAYOUT_6POINT1_BACK, RK_CH_LAYOUT_6POINT1_FRONT, RK_CH_LAYOUT_7POINT0, RK_CH_LAYOUT_7POINT0_FRONT,
      RK_CH_LAYOUT_7POINT1, RK_CH_LAYOUT_7POINT1_WIDE, RK_CH_LAYOUT_7POINT1_WIDE_BACK, RK_CH_LAYOUT_OCTAGONAL,
      RK_CH_LAYOUT_HEXADECAGONAL, RK_CH_LAYOUT_STEREO_DOWNMIX};
  // 26 single channels and 28 named layouts; the count breaks the build if an entry is dropped or
  // added by accident.
  static_assert(std::size(kMasks) == 54);
  static const std::map<uint64_t, uint64_t> table = [] {
    std::map<uint64_t, uint64_t> built;
    // emplace skips the second 0x4, which mono brings in, so the map ends with 53 entries.
    for (const uint64_t mask : kMasks) built.emplace(mask, mask);
    return built;
  }();
  // The whole mask must match, not its bits one by one: 0x5, front left with front centre, joins
  // two known channels but is no listed layout and gives 0.
  return lookUp<uint64_t>(table, coreChannelLayout, 0);
}
// clang-format on

void ConvertHeaderMap(IRkMap* map, std::map<std::string, std::string>& output) {
  // On this return and the next one, output stays as the caller left it.
  if (!map) return;
  IRkArray* keys = nullptr;
  if (map->GetKeys(&keys) != 0 || !keys) return;
  const int32_t count = keys->GetCount();
  for (int32_t index = 0; index < count; ++index) {
    const char16_t* key = nullptr;
    // A key that cannot be read is skipped and the loop goes on with the rest.
    if (keys->GetString(static_cast<uint32_t>(index), &key) != 0 || !key) continue;
    const char16_t* value = nullptr;
    // The result code is not looked at: value starts as null, and if it stays null the header is
    // added with an empty text.
    map->GetString(key, &value);
    // emplace keeps an entry already in output under the same key, so the caller's earlier headers
    // win over those of the map.
    output.emplace(textToUtf8(key), textToUtf8(value));
  }
  // Gives back the array obtained from GetKeys. It comes after the loop because the key pointers
  // are read from that array.
  keys->Release();
}

}  // namespace rk_lorvex
