// The fixed tables between SDK and core numbers, and the conversion of an SDK
// header map into the core's ordered UTF-8 map.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "media/api/IRkArray.h"
#include "media/api/IRkMap.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkRoot.h"
#include "media/api/RkValueTranslation.h"
#include "media/api/testing/SdkOptionKeyTable.h"

namespace {

// One row of an expected table: the number handed to a converter and the number it must give back.
struct IntCase {
  int32_t in;
  int32_t out;
};

// Uses EXPECT rather than ASSERT, so one wrong row doesn't hide the rows after it; the message
// names the table and the input that failed.
void expectTable(int32_t (*convert)(int32_t), const std::vector<IntCase>& cases, const char* name) {
  for (const auto& c : cases) EXPECT_EQ(convert(c.in), c.out) << name << " of " << c.in;
}

// The fallback for an unlisted number differs by table: 4 for gravity, 0 for info types, -1 for
// the other three. Rows therefore sit on both sides of an edge, such as property 12 giving 209 and
// 13 giving -1.
TEST(RkValueTranslation, IntegerTablesAndTheirDefaults) {
  // Not one fixed offset: 1 to 4 move down by one, 5 and 6 stay, and 0 shares the result 4 with
  // unlisted numbers.
  expectTable(rk_lorvex::ConvertVideoGravity,
              {{0, 4}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 5}, {6, 6}, {7, 4}, {99, 4}, {-1, 4}}, "gravity");
  // Listed numbers pass unchanged except 153, which becomes 152, while 152 as an input is rejected
  // with 0.
  expectTable(rk_lorvex::ConvertCoreInfoType,
              {{101, 101}, {107, 107}, {108, 0},   {150, 150}, {151, 151}, {152, 0},   {153, 152},
               {154, 0},   {200, 200}, {201, 201}, {202, 0},   {203, 203}, {208, 208}, {209, 0},
               {212, 0},   {250, 0},   {251, 251}, {252, 252}, {253, 0},   {0, 0},     {-1, 0}},
              "info type");
  // Results have gaps, as 10 gives 206 but 11 gives 208, so no arithmetic can replace the table.
  // The conversion runs one way: 100 is a result, yet as an input it gives -1.
  expectTable(rk_lorvex::ConvertPropertyId,
              {{0, 0}, {1, 100}, {4, 103}, {5, 201}, {10, 206}, {11, 208}, {12, 209}, {13, -1}, {-1, -1}, {100, -1}},
              "property id");
  expectTable(rk_lorvex::ConvertCoreErrorType,
              {{1000, 1000},
               {1001, 1001},
               {1104, 1104},
               {1105, -1},
               {1201, -1},
               {1231, 1231},
               {1300, 1300},
               {1301, -1},
               {1354, -1},
               {1600, 1600},
               {3000, -1},
               {0, -1},
               {-1, -1}},
              "error type");
  // Here -1 is both a listed input and the fallback, so a caller can't tell the two apart by the
  // result.
  expectTable(rk_lorvex::ConvertCorePixelFormat,
              {{-1, -1}, {0, 0}, {1, -1}, {2, 2}, {3, 3}, {23, -1}, {26, 26}, {28, 28}, {37, 37}, {-2, -1}},
              "pixel format");
}

// Every key from -1 to 999 against the documented table, so a key added or
// lost shows by number.
TEST(RkValueTranslation, OptionKeysBelowThousand) {
  const std::map<int, int> expected = rk_lorvex::testing::sdkOptionKeyTable();
  // Stops the test on a wrong size, because the loop below would simply expect -1 for a key
  // missing from the expected table.
  ASSERT_EQ(expected.size(), 54u);
  for (int32_t key = -1; key < 1000; ++key) {
    const auto it = expected.find(key);
    EXPECT_EQ(rk_lorvex::ConvertOptionalParamKey(key), it == expected.end() ? -1 : it->second) << key;
  }
}

// A mask passes only when it equals a listed layout exactly; otherwise the result is 0, not the
// nearest layout or the known part. So 0x3 passes, but 0x8000000000000003, made of two accepted
// masks, gives 0.
TEST(RkValueTranslation, ChannelLayoutsCompareTheWholeMask) {
  // The masks need all 64 bits: 0x18003F737 and 0x118003F737 differ only in bit 36, and cutting
  // them to 32 bits would make them equal.
  const std::pair<uint64_t, uint64_t> cases[] = {
      {0x1, 0x1},
      {0x4, 0x4},  // mono is front centre
      {0x20000, 0x20000},
      {0x40000, 0},
      {0x20000000, 0x20000000},
      {0x800000000, 0x800000000},
      {0x1000000000, 0},
      {0x8000000000000000, 0x8000000000000000},
      {0x3, 0x3},
      {0x13, 0},  // front left + right + back left names no layout
      {0x30, 0},
      {0x60F, 0x60F},
      {0xFF, 0xFF},
      {0x18003F737, 0x18003F737},
      {0x118003F737, 0},
      {0x60000000, 0x60000000},
      {0x8000000000000003, 0},
      {0, 0},
      {UINT64_MAX, 0},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(rk_lorvex::ConvertCoreChannelLayout(in), out) << std::hex << in;
}

// A map whose key list is scripted, so the list can hold what a real map's
// never does (a slot without text); everything else is the real map's.
class ScriptedKeysMap final : public RkRoot<IRkMap> {
 public:
  // Takes over one reference to each argument without adding its own, so a caller that goes on
  // using them must call AddRef first.
  ScriptedKeysMap(IRkMap* map, IRkArray* keys) : m_map(map), m_keys(keys) {}
  ~ScriptedKeysMap() override {
    m_map->Release();
    m_keys->Release();
  }
  int32_t SetBool(const char16_t* k, bool v) override { return m_map->SetBool(k, v); }
  int32_t SetUInt8(const char16_t* k, uint8_t v) override { return m_map->SetUInt8(k, v); }
  int32_t SetInt8(const char16_t* k, int8_t v) override { return m_map->SetInt8(k, v); }
  int32_t SetInt32(const char16_t* k, int32_t v) override { return m_map->SetInt32(k, v); }
  int32_t SetInt64(const char16_t* k, int64_t v) override { return m_map->SetInt64(k, v); }
  int32_t SetUInt32(const char16_t* k, uint32_t v) override { return m_map->SetUInt32(k, v); }
  int32_t SetUInt64(const char16_t* k, uint64_t v) override { return m_map->SetUInt64(k, v); }
  int32_t SetFloat(const char16_t* k, float v) override { return m_map->SetFloat(k, v); }
  int32_t SetDouble(const char16_t* k, double v) override { return m_map->SetDouble(k, v); }
  int32_t SetString(const char16_t* k, const char16_t* v) override { return m_map->SetString(k, v); }
  int32_t SetInterface(const char16_t* k, IRkRoot* v) override { return m_map->SetInterface(k, v); }
  int32_t GetBool(const char16_t* k, bool* v) override { return m_map->GetBool(k, v); }
  int32_t GetUInt8(const char16_t* k, uint8_t* v) override { return m_map->GetUInt8(k, v); }
  int32_t GetInt8(const char16_t* k, int8_t* v) override { return m_map->GetInt8(k, v); }
  int32_t GetInt32(const char16_t* k, int32_t* v) override { return m_map->GetInt32(k, v); }
  int32_t GetInt64(const char16_t* k, int64_t* v) override { return m_map->GetInt64(k, v); }
  int32_t GetUInt32(const char16_t* k, uint32_t* v) override { return m_map->GetUInt32(k, v); }
  int32_t GetUInt64(const char16_t* k, uint64_t* v) override { return m_map->GetUInt64(k, v); }
  int32_t GetFloat(const char16_t* k, float* v) override { return m_map->GetFloat(k, v); }
  int32_t GetDouble(const char16_t* k, double* v) override { return m_map->GetDouble(k, v); }
  int32_t GetString(const char16_t* k, const char16_t** v) override { return m_map->GetString(k, v); }
  int32_t GetInterface(const char16_t* k, IRkRoot** v) override { return m_map->GetInterface(k, v); }
  // Counts the wrapped map's entries, not the scripted slots: in the test below the map is given
  // seven keys while the list has four slots.
  int32_t GetCount() override { return m_map->GetCount(); }
  int32_t Remove(const char16_t* k) override { return m_map->Remove(k); }
  int32_t Clear() override { return m_map->Clear(); }
  bool IsEmpty() override { return m_map->IsEmpty(); }
  // Hands out the same list object on each call with a reference added for the caller, who must
  // release it.
  int32_t GetKeys(IRkArray** out) override {
    m_keys->AddRef();
    *out = m_keys;
    return 0;
  }
  int32_t Clone(IRkMap** out) override { return m_map->Clone(out); }

 private:
  IRkMap* m_map;
  IRkArray* m_keys;
};

using Headers = std::map<std::string, std::string>;

TEST(RkValueTranslation, HeaderMapBecomesOrderedUtf8Text) {
  // The entry already present shows that a null map neither clears the output nor adds to it.
  Headers output{{"kept", "x"}};
  rk_lorvex::ConvertHeaderMap(nullptr, output);
  EXPECT_EQ(output, (Headers{{"kept", "x"}}));

  IRkMap* map = RkGetUtilsFactory()->CreateMap();
  map->SetString(u"Referer", u"https://ex.example/\u00e9");
  map->SetString(u"X-Empty", u"");
  map->SetInt32(u"X-Number", 7);  // not text: an empty value
  // Lone surrogates both become U+FFFD in UTF-8, as U+FFFD itself does: the
  // first in key order (D800) keeps its value.
  map->SetString(u"\xDC00", u"second");
  // Set after U+DC00, so "first" winning shows that key order decides, not the order of insertion.
  map->SetString(u"\xD800", u"first");
  map->SetString(u"\xFFFD", u"third");
  // An entry that the caller already holds must survive: conversion adds missing names and doesn't
  // overwrite, so the map's own Referer is dropped here.
  output = {{"Referer", "caller's"}};
  rk_lorvex::ConvertHeaderMap(map, output);
  EXPECT_EQ(output, (Headers{{"Referer", "caller's"}, {"X-Empty", ""}, {"X-Number", ""}, {"\xEF\xBF\xBD", "first"}}));

  // A key list holding a slot without text and a key the map lacks: the
  // others still convert, and the list's reference is given back.
  IRkArray* keys = RkGetUtilsFactory()->CreateArray();
  keys->AddString(u"A");
  // A slot without text yields no header at all, unlike the missing key after it, which yields an
  // empty value.
  keys->AddInt32(5);
  keys->AddString(u"Missing");
  keys->AddString(u"Referer");
  map->AddRef();
  keys->AddRef();
  auto* scripted = new ScriptedKeysMap(map, keys);
  // Needed because existing entries win: the old Referer would otherwise hide the one converted
  // next.
  output.clear();
  map->SetString(u"A", u"1");
  rk_lorvex::ConvertHeaderMap(scripted, output);
  // X-Empty and X-Number are still in the map but absent here, since conversion follows the key
  // list. The final bytes C3 A9 are U+00E9 in UTF-8.
  EXPECT_EQ(output, (Headers{{"A", "1"}, {"Missing", ""}, {"Referer", "https://ex.example/\xC3\xA9"}}));
  // The wrapper goes first because it gives up its references to the map and the list. Each later
  // Release can then reach 0, and any reference the conversion had kept would show as a higher
  // count.
  EXPECT_EQ(scripted->Release(), 0);
  EXPECT_EQ(keys->Release(), 0);
  EXPECT_EQ(map->Release(), 0);
}

}  // namespace
