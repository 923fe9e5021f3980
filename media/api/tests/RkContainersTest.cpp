// The SDK's array and map as the assets and compositions use them: objects
// held with one reference each and given back, texts copied, the first value
// of a key kept, keys in UTF-16 code-unit order.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "media/api/IRkArray.h"
#include "media/api/IRkMap.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/testing/RkCountingRoot.h"
#include "support/testing/RunProcess.h"

namespace {

using rk_lorvex::testing::RkCountingRoot;
using vantel::testing::ProcessResult;
using vantel::testing::runProcess;

// These tests drive the array and the map through their interfaces and check the status codes, the
// stored values and the reference counts. Calls answer 0 on success, 2 for an index out of range,
// a missing key or a null argument they refuse, and 3 when the value is of another kind. A
// counting probe stands in for a stored object, so its count tells how many holders exist at each
// step. Whatever a factory, Clone or GetKeys hands out belongs to the test, which has to release
// it. textsOf copies the text elements out of an array, skipping those that refuse a text read, so
// its result outlives the array.
std::vector<std::u16string> textsOf(IRkArray* array) {
  std::vector<std::u16string> texts;
  for (int32_t i = 0; i < array->GetCount(); ++i) {
    const char16_t* text = nullptr;
    if (array->GetString(static_cast<uint32_t>(i), &text) == 0) texts.emplace_back(text);
  }
  return texts;
}

TEST(RkContainers, AnArrayHoldsOneReferencePerObjectAndGivesThemBack) {
  std::atomic<int> destroyed{0};
  // The probe starts with one reference, the test's own, so the counts below are one more than the
  // references held by containers.
  auto* probe = new RkCountingRoot(destroyed);
  IRkArray* array = RkGetUtilsFactory()->CreateArray();
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->AddInterface(probe), 0);
  EXPECT_EQ(array->InsertInterface(0, probe), 0);
  // The same object sits in two slots and each slot holds its own reference: 1 + 2 = 3.
  EXPECT_EQ(probe->count(), 3);
  EXPECT_EQ(array->IndexOf(probe), 0);
  EXPECT_EQ(probe->count(), 3) << "IndexOf takes no reference";

  IRkRoot* got = nullptr;
  EXPECT_EQ(array->GetInterface(1, &got), 0);
  EXPECT_EQ(got, probe);
  // GetInterface adds a reference for the caller, which is why the Release below is needed to get
  // back to 3.
  EXPECT_EQ(probe->count(), 4);
  got->Release();

  IRkArray* copy = nullptr;
  EXPECT_EQ(array->Clone(&copy), 0);
  ASSERT_NE(copy, nullptr);
  // The clone shares the object instead of copying it and takes a reference for each of its two
  // slots: 3 + 2 = 5.
  EXPECT_EQ(probe->count(), 5);
  // Release returns the references that remain, so 0 means that the clone is gone and has given
  // back its two.
  EXPECT_EQ(copy->Release(), 0);
  EXPECT_EQ(array->RemoveAt(0), 0);
  // One element is left, so index 5 is out of range; the call fails and the count stays at 2.
  EXPECT_EQ(array->RemoveAt(5), 2);
  EXPECT_EQ(probe->count(), 2);
  EXPECT_EQ(array->Release(), 0);
  EXPECT_EQ(probe->count(), 1);
  EXPECT_EQ(probe->Release(), 0);
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(RkContainers, ArrayReadsAnswerByKindAndRange) {
  IRkArray* array = RkGetUtilsFactory()->CreateArray();
  array->AddInt32(-5);
  // A null text is stored as an empty one, so the slot still reads as a string below.
  array->AddString(nullptr);
  // A null object takes up a slot as well: index 2 answers 3, a kind mismatch, while index 3
  // answers 2, out of range.
  array->AddInterface(nullptr);
  int32_t number = 7;
  const char16_t* text = nullptr;
  IRkRoot* object = nullptr;
  EXPECT_EQ(array->GetInt32(0, &number), 0);
  EXPECT_EQ(number, -5);
  EXPECT_EQ(array->GetInt32(1, &number), 3);
  EXPECT_EQ(number, -5) << "a refused read leaves the value";
  EXPECT_EQ(array->GetString(1, &text), 0);
  EXPECT_EQ(std::u16string(text), u"");
  EXPECT_EQ(array->GetInterface(2, &object), 3) << "a null object";
  EXPECT_EQ(array->GetInt32(3, &number), 2);
  EXPECT_EQ(array->GetInt32(0, nullptr), 2);
  // Slot 2 holds a null object, yet a search for null does not find it.
  EXPECT_EQ(array->IndexOf(nullptr), -1);
  EXPECT_EQ(array->Release(), 0);
}

TEST(RkContainers, AMapKeepsTheFirstValueAndSortsKeysByCodeUnit) {
  IRkMap* map = RkGetUtilsFactory()->CreateMap();
  IRkArray* sentinel = RkGetUtilsFactory()->CreateArray();
  // The out pointer starts at a real array, so the test can tell "left alone" from "set to null".
  IRkArray* keys = sentinel;
  EXPECT_EQ(map->GetKeys(&keys), 0);
  EXPECT_EQ(keys, sentinel) << "an empty map leaves *out";
  sentinel->Release();

  for (const char16_t* key : {u"b", u"a", u"ab", u"\uFF01", u"\U0001F600"}) EXPECT_EQ(map->SetInt64(key, 1), 0);
  // Setting a key that is present reports success but changes nothing: "a" keeps the integer 1,
  // and for that reason reading it as a string answers 3 below.
  EXPECT_EQ(map->SetString(u"a", u"later"), 0);
  int64_t value = 0;
  EXPECT_EQ(map->GetInt64(u"a", &value), 0);
  EXPECT_EQ(value, 1);
  const char16_t* text = nullptr;
  EXPECT_EQ(map->GetString(u"a", &text), 3);
  EXPECT_EQ(map->GetInt64(u"zz", &value), 2);
  EXPECT_EQ(map->SetInt64(nullptr, 5), 2);
  EXPECT_EQ(map->GetInt64(nullptr, &value), 2);
  // Five keys were set in the loop; the repeated "a" and the refused null key added none.
  EXPECT_EQ(map->GetCount(), 5);

  keys = nullptr;
  ASSERT_EQ(map->GetKeys(&keys), 0);
  ASSERT_NE(keys, nullptr);
  // U+1F600 is the surrogate pair D83D DE00, below U+FF01's single unit.
  EXPECT_EQ(textsOf(keys), (std::vector<std::u16string>{u"a", u"ab", u"b", u"\U0001F600", u"\uFF01"}));
  keys->Release();
  map->Release();
}

// Every operation that hands objects around, on one counting probe: each
// step's count is the holders at that moment, and at the end the probe is
// back to the test's one reference (LeakSanitizer checks the rest).
TEST(RkContainers, ObjectReferencesFollowEveryHolder) {
  std::atomic<int> destroyed{0};
  auto* probe = new RkCountingRoot(destroyed);
  IRkArray* array = RkGetUtilsFactory()->CreateArray();
  IRkMap* map = RkGetUtilsFactory()->CreateMap();

  array->AddInt32(1);
  array->AddInterface(probe);
  array->InsertInterface(0, probe);
  // The array is now [probe, 1, probe, probe], so three slots and the test make 4.
  array->InsertInterface(99, probe);  // appends
  EXPECT_EQ(probe->count(), 4);
  EXPECT_EQ(array->IndexOf(probe), 0);
  array->RemoveAt(0);
  // With the first slot gone the array is [1, probe, probe], and the search passes over the
  // integer to index 1.
  EXPECT_EQ(array->IndexOf(probe), 1);
  EXPECT_TRUE(array->Contains(probe));
  EXPECT_EQ(probe->count(), 3) << "IndexOf and Contains take none; RemoveAt gave one back";

  IRkRoot* got = nullptr;
  EXPECT_EQ(array->GetInterface(1, &got), 0);
  EXPECT_EQ(probe->count(), 4);
  got->Release();

  IRkArray* arrayCopy = nullptr;
  ASSERT_EQ(array->Clone(&arrayCopy), 0);
  // The array has two probe slots left, so its clone adds two references: 3 + 2 = 5.
  EXPECT_EQ(probe->count(), 5);

  EXPECT_EQ(map->SetInterface(u"k", probe), 0);
  EXPECT_EQ(probe->count(), 6);
  EXPECT_EQ(map->SetInterface(u"k", probe), 0) << "a present key keeps its value";
  EXPECT_EQ(probe->count(), 6) << "the dropped value's reference is given back";
  // The refused call must not keep a reference it may have taken for the value, so the count stays
  // at 6.
  EXPECT_EQ(map->SetInterface(nullptr, probe), 2);
  EXPECT_EQ(probe->count(), 6);
  IRkMap* mapCopy = nullptr;
  ASSERT_EQ(map->Clone(&mapCopy), 0);
  // The map holds the probe once, under "k", so its clone adds one.
  EXPECT_EQ(probe->count(), 7);
  IRkArray* keys = nullptr;
  ASSERT_EQ(mapCopy->GetKeys(&keys), 0);
  EXPECT_EQ(textsOf(keys), std::vector<std::u16string>{u"k"});
  EXPECT_EQ(probe->count(), 7) << "keys are texts";
  EXPECT_EQ(keys->Release(), 0);

  EXPECT_EQ(arrayCopy->Clear(), 0);
  EXPECT_TRUE(arrayCopy->IsEmpty());
  // Clearing the clone gives back its two references and leaves the original array's slots alone:
  // 7 - 2 = 5.
  EXPECT_EQ(probe->count(), 5);
  EXPECT_EQ(mapCopy->Remove(u"k"), 0);
  // The key is already gone, so a second Remove answers 2 and gives no further reference back.
  EXPECT_EQ(mapCopy->Remove(u"k"), 2);
  EXPECT_EQ(probe->count(), 4);
  EXPECT_EQ(map->Clear(), 0);
  EXPECT_TRUE(map->IsEmpty());
  // The three left are the test's own and the two slots of the original array.
  EXPECT_EQ(probe->count(), 3);

  EXPECT_EQ(arrayCopy->Release(), 0);
  EXPECT_EQ(mapCopy->Release(), 0);
  EXPECT_EQ(map->Release(), 0);
  EXPECT_EQ(array->Release(), 0) << "destruction gives back the array's two";
  EXPECT_EQ(probe->count(), 1);
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_EQ(probe->Release(), 0);
  EXPECT_EQ(destroyed.load(), 1);
}

// A value keeps the matcher of its first read when it moves: removing or
// inserting before a read value must not leave that matcher behind on the
// value that takes its place.
TEST(RkContainers, InsertAndRemoveMoveValuesWithTheirMatchers) {
  IRkArray* array = RkGetUtilsFactory()->CreateArray();
  array->AddInt32(5);
  array->AddString(u"a");
  int32_t number = 0;
  const char16_t* text = nullptr;
  // These first reads settle a matcher for each of the two values; the moves below only test
  // something because both were read beforehand.
  ASSERT_EQ(array->GetInt32(0, &number), 0);
  ASSERT_EQ(array->GetString(1, &text), 0);
  EXPECT_EQ(array->RemoveAt(0), 0);
  EXPECT_EQ(array->GetCount(), 1);
  EXPECT_EQ(array->GetString(0, &text), 0);
  EXPECT_EQ(std::u16string(text), u"a");
  // Set to a value that the array does not hold, so a refused read that still wrote to the output
  // would be noticed.
  number = 9;
  // Index 0 used to hold the integer 5 and now holds the text. A matcher left behind at the index
  // would accept this read.
  EXPECT_EQ(array->GetInt32(0, &number), 3);
  EXPECT_EQ(number, 9);

  EXPECT_EQ(array->InsertDouble(0, 2.5), 0);  // [2.5, a]: the text moves up with its matcher
  EXPECT_EQ(array->GetString(1, &text), 0);
  double real = 0;
  EXPECT_EQ(array->GetDouble(0, &real), 0);
  EXPECT_EQ(real, 2.5);
  // The other direction: the new double now sits where the text was, and a text read must be
  // refused.
  EXPECT_EQ(array->GetString(0, &text), 3);
  EXPECT_EQ(array->InsertInt32(10, 7), 0);
  EXPECT_EQ(array->GetCount(), 3) << "an index past the end appends";
  EXPECT_EQ(array->GetInt32(2, &number), 0);
  EXPECT_EQ(number, 7);
  // With three elements the valid indexes are 0 to 2. Unlike an insert, which appends past the
  // end, a removal there is refused.
  EXPECT_EQ(array->RemoveAt(3), 2);
  EXPECT_EQ(array->Clear(), 0);
  EXPECT_EQ(array->RemoveAt(0), 2);
  EXPECT_EQ(array->Release(), 0);
}

// A null key is refused by every map operation, and the map stays as it was.
TEST(RkContainers, EveryMapOperationRefusesANullKey) {
  std::atomic<int> destroyed{0};
  auto* probe = new RkCountingRoot(destroyed);
  IRkMap* map = RkGetUtilsFactory()->CreateMap();
  map->SetInt32(u"", 4);  // the empty key is a key like any other
  // Plain function pointers: a table of std::function would compile a handler per row.
  const std::pair<const char*, int32_t (*)(IRkMap*, IRkRoot*)> calls[] = {
      {"SetBool", [](IRkMap* map, IRkRoot*) { return map->SetBool(nullptr, true); }},
      {"SetUInt8", [](IRkMap* map, IRkRoot*) { return map->SetUInt8(nullptr, 1); }},
      {"SetInt8", [](IRkMap* map, IRkRoot*) { return map->SetInt8(nullptr, 1); }},
      {"SetInt32", [](IRkMap* map, IRkRoot*) { return map->SetInt32(nullptr, 1); }},
      {"SetInt64", [](IRkMap* map, IRkRoot*) { return map->SetInt64(nullptr, 1); }},
      {"SetUInt32", [](IRkMap* map, IRkRoot*) { return map->SetUInt32(nullptr, 1); }},
      {"SetUInt64", [](IRkMap* map, IRkRoot*) { return map->SetUInt64(nullptr, 1); }},
      {"SetFloat", [](IRkMap* map, IRkRoot*) { return map->SetFloat(nullptr, 1); }},
      {"SetDouble", [](IRkMap* map, IRkRoot*) { return map->SetDouble(nullptr, 1); }},
      {"SetString", [](IRkMap* map, IRkRoot*) { return map->SetString(nullptr, u"x"); }},
      {"SetInterface", [](IRkMap* map, IRkRoot* probe) { return map->SetInterface(nullptr, probe); }},
      {"GetBool",
       [](IRkMap* map, IRkRoot*) {
         // In the getter rows the output is not looked at; the returned status is all the table
         // checks.
         bool v;
         return map->GetBool(nullptr, &v);
       }},
      {"GetUInt8",
       [](IRkMap* map, IRkRoot*) {
         uint8_t v;
         return map->GetUInt8(nullptr, &v);
       }},
      {"GetInt8",
       [](IRkMap* map, IRkRoot*) {
         int8_t v;
         return map->GetInt8(nullptr, &v);
       }},
      {"GetInt32",
       [](IRkMap* map, IRkRoot*) {
         int32_t v;
         return map->GetInt32(nullptr, &v);
       }},
      {"GetInt64",
       [](IRkMap* map, IRkRoot*) {
         int64_t v;
         return map->GetInt64(nullptr, &v);
       }},
      {"GetUInt32",
       [](IRkMap* map, IRkRoot*) {
         uint32_t v;
         return map->GetUInt32(nullptr, &v);
       }},
      {"GetUInt64",
       [](IRkMap* map, IRkRoot*) {
         uint64_t v;
         return map->GetUInt64(nullptr, &v);
       }},
      {"GetFloat",
       [](IRkMap* map, IRkRoot*) {
         float v;
         return map->GetFloat(nullptr, &v);
       }},
      {"GetDouble",
       [](IRkMap* map, IRkRoot*) {
         double v;
         return map->GetDouble(nullptr, &v);
       }},
      {"GetString",
       [](IRkMap* map, IRkRoot*) {
         const char16_t* v;
         return map->GetString(nullptr, &v);
       }},
      {"GetInterface",
       [](IRkMap* map, IRkRoot*) {
         IRkRoot* v;
         return map->GetInterface(nullptr, &v);
       }},
      {"Remove", [](IRkMap* map, IRkRoot*) { return map->Remove(nullptr); }},
  };
  for (const auto& [name, call] : calls) {
    EXPECT_EQ(call(map, probe), 2) << name;
    // The map was given one key, the empty one, so a count of 1 after each call shows that null
    // was not taken for the empty key.
    EXPECT_EQ(map->GetCount(), 1) << name;
  }
  int32_t number = 0;
  EXPECT_EQ(map->GetInt32(u"", &number), 0);
  EXPECT_EQ(number, 4);
  // SetInterface was refused as well, so the map holds no reference to the probe.
  EXPECT_EQ(probe->count(), 1);
  map->Release();
  probe->Release();
  EXPECT_EQ(destroyed.load(), 1);
}

// Keys sort by UTF-16 code unit, which for texts outside the basic plane is
// not the code-point order: the reference is Python's sort of the UTF-16-BE
// bytes.
TEST(RkContainers, KeysComeInTheOrderOfTheirUtf16Bytes) {
  // The last entry is built from a pointer, so it ends at the zero unit and is the key "a" again.
  // The eight entries therefore make seven distinct keys.
  const std::vector<std::u16string> keys = {u"b", u"a", u"ab", u"\uFF01", u"\U0001F600", u"", u"\u00e9", u"a\u0000b"};
  IRkMap* map = RkGetUtilsFactory()->CreateMap();
  std::string input;
  for (const std::u16string& key : keys) {
    map->SetBool(key.c_str(), true);  // a key ends at its first zero unit, as every text here does
    // Units travel as decimal numbers, one key per line, because a lone half of a surrogate pair
    // could not be sent as UTF-8 text. "ab" becomes "97 98 ", and the empty key an empty line.
    for (char16_t unit : std::u16string(key.c_str())) input += std::to_string(unit) + " ";
    input += "\n";
  }
  // The script drops only the piece after the final newline, so the empty key's line survives, and
  // the set removes the duplicate "a". In big-endian bytes the high byte comes first, so sorting
  // the bytes gives the order of the units: 55357 (D83D) comes before 65281 (FF01).
  const ProcessResult python = runProcess(
      {"/usr/bin/python3", "-c",
       "import sys\n"
       "keys = set(''.join(chr(int(u)) for u in l.split()).encode('utf-16-be', 'surrogatepass')"
       " for l in sys.stdin.read().split('\\n')[:-1])\n"
       "for k in sorted(keys): print(' '.join(str(int.from_bytes(k[i:i+2], 'big')) for i in range(0, len(k), 2)))\n"},
      {.input = input});
  ASSERT_EQ(python.status, 0) << python.describe();
  IRkArray* sorted = nullptr;
  ASSERT_EQ(map->GetKeys(&sorted), 0);
  std::string ours;
  for (const std::u16string& key : textsOf(sorted)) {
    std::string line;
    // The separator goes between numbers and not after the last one, to match the lines printed by
    // the script.
    for (char16_t unit : key) line += (line.empty() ? "" : " ") + std::to_string(unit);
    ours += line + "\n";
  }
  EXPECT_EQ(ours, python.out);
  EXPECT_EQ(map->GetCount(), 7) << "\"a\\0b\" is the key \"a\"";
  sorted->Release();
  map->Release();
}

}  // namespace
