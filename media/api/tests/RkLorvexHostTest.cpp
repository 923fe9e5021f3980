// libRkLorvex.so as a host meets it: loaded with dlopen, every name found
// with dlsym, nothing linked. The parameter builders fill exactly their own
// block and copy their texts; the getters, raced by eight threads on their
// first call, hand every thread the same object.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "media/api/IRkArray.h"
#include "media/api/IRkOptionalParam.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/testing/RunTogether.h"

namespace {

// The library stays loaded until the process ends, as in a host: what its
// process-wide objects hold stays reachable for LeakSanitizer.
class LoadedLibrary {
 public:
  LoadedLibrary() {
    // A function-local static is initialised once, even with several threads, so every
    // LoadedLibrary shares one handle, and a failed load is remembered as null instead of being
    // tried again. RTLD_NOW resolves the library's undefined functions here, so a missing one
    // fails the load and not a later call; RTLD_LOCAL keeps its symbols out of the global scope,
    // so a name is reached through the handle.
    static void* const handle = dlopen(RKLORVEX_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    m_handle = handle;
  }

  bool loaded() const { return m_handle != nullptr; }
  template <class Function>
  Function find(const char* name) const {
    // dlsym yields null for an unknown name, so callers check the pointer before they call it. The
    // cast takes the caller's signature on faith: the alias passed as Function has to match the
    // exported function by hand.
    return reinterpret_cast<Function>(dlsym(m_handle, name));
  }

 private:
  void* m_handle;
};

// One template serves the four block types because they share their member names. For the string
// block the members are pointers, so an empty but non-null text already counts as not zero.
template <class Block>
bool isZero(const Block& block) {
  // Field by field: the blocks' padding is not part of their value.
  const Block zero{};
  return block.key == zero.key && block.value == zero.value && block.param1 == zero.param1 &&
         block.param2 == zero.param2;
}

// Which block a parameter of each type fills.
enum Filled { kLong, kFloat, kBool, kString, kNothing };

// Each line compares two truths, so it fails both when the expected block is empty and when
// another one is filled. With kNothing all four blocks must be zero. The key counts as content: a
// bool parameter with key 10 and value false still has a filled block.
void expectOnlyBlock(IRkOptionalParam* param, Filled filled, const std::string& name) {
  EXPECT_EQ(filled == kLong, !isZero(param->GetLongParam())) << name;
  EXPECT_EQ(filled == kFloat, !isZero(param->GetFloatParam())) << name;
  EXPECT_EQ(filled == kBool, !isZero(param->GetBoolParam())) << name;
  EXPECT_EQ(filled == kString, !isZero(param->GetStringParam())) << name;
}

// Building a string from a null pointer is undefined, so null is turned into a marker that also
// differs from an empty text in a comparison.
std::u16string textOf(const char16_t* text) { return text ? std::u16string(text) : u"<null>"; }

TEST(RkLorvexHost, EachBuilderFillsItsOwnBlockAndNothingElse) {
  LoadedLibrary library;
  ASSERT_TRUE(library.loaded()) << dlerror();
  using Long = IRkOptionalParam* (*)(int32_t, int64_t);
  using LongEx = IRkOptionalParam* (*)(int32_t, int64_t, int64_t, int64_t);
  using Float = IRkOptionalParam* (*)(int32_t, float);
  using FloatEx = IRkOptionalParam* (*)(int32_t, float, float, float);
  using Bool = IRkOptionalParam* (*)(int32_t, bool);
  using BoolEx = IRkOptionalParam* (*)(int32_t, bool, bool, bool);
  using Text = IRkOptionalParam* (*)(int32_t, const char16_t*);
  using TextEx = IRkOptionalParam* (*)(int32_t, const char16_t*, const char16_t*, const char16_t*);
  using Array = IRkOptionalParam* (*)(int32_t, IRkArray*);
  const auto longParam = library.find<Long>("RkBuildLongParam");
  const auto longParamEx = library.find<LongEx>("RkBuildLongParamEx");
  const auto floatParam = library.find<Float>("RkBuildFloatParam");
  const auto floatParamEx = library.find<FloatEx>("RkBuildFloatParamEx");
  const auto boolParam = library.find<Bool>("RkBuildBoolParam");
  const auto boolParamEx = library.find<BoolEx>("RkBuildBoolParamEx");
  const auto textParam = library.find<Text>("RkBuildStringParam");
  const auto textParamEx = library.find<TextEx>("RkBuildStringParamEx");
  const auto arrayParam = library.find<Array>("RkBuildArrayParam");
  const auto textArrayParam = library.find<Array>("RkBuildStringArrayParam");
  const auto utils = library.find<IRkUtilsFactory* (*)()>("RkGetUtilsFactory");
  // The casts to void* let pointers of different signatures share one list. The check has to come
  // before the rows, because building those already calls the builders.
  for (const void* found : {(void*)longParam, (void*)longParamEx, (void*)floatParam, (void*)floatParamEx,
                            (void*)boolParam, (void*)boolParamEx, (void*)textParam, (void*)textParamEx,
                            (void*)arrayParam, (void*)textArrayParam, (void*)utils}) {
    ASSERT_NE(found, nullptr);
  }

  struct Row {
    std::string name;
    IRkOptionalParam* param;
    int32_t type;
    int32_t key;
    Filled filled;
  };
  // The checks below pick rows by position, so a new row belongs at the end. The keys all differ,
  // which makes a mixed-up parameter visible, and INT64_MIN and INT64_MAX would not survive a
  // detour through a narrower type.
  std::vector<Row> rows = {
      {"RkBuildLongParam", longParam(100, 5), 2, 100, kLong},
      {"RkBuildLongParamEx", longParamEx(-3, INT64_MIN, -1, INT64_MAX), 2, -3, kLong},
      {"RkBuildFloatParam", floatParam(7, 0.5f), 3, 7, kFloat},
      {"RkBuildFloatParamEx", floatParamEx(8, -1.5f, 2.25f, 1e30f), 3, 8, kFloat},
      {"RkBuildBoolParam", boolParam(9, true), 1, 9, kBool},
      {"RkBuildBoolParamEx", boolParamEx(10, false, true, true), 1, 10, kBool},
      {"RkBuildStringParam", textParam(11, u"abc"), 4, 11, kString},
      {"RkBuildStringParamEx", textParamEx(12, u"x", nullptr, u"\u00e9\U0001F600"), 4, 12, kString},
      {"RkBuildArrayParam", arrayParam(13, nullptr), 5, 13, kNothing},
      {"RkBuildStringArrayParam", textArrayParam(14, nullptr), 6, 14, kNothing},
  };
  for (const Row& row : rows) {
    ASSERT_NE(row.param, nullptr) << row.name;
    EXPECT_EQ(row.param->GetParamType(), row.type) << row.name;
    EXPECT_EQ(row.param->GetKey(), row.key) << row.name;
    expectOnlyBlock(row.param, row.filled, row.name);
    // Both array getters give null in the array rows as well, since those two parameters were
    // built from a null array.
    EXPECT_EQ(row.param->GetArrayParam(), nullptr) << row.name;
    EXPECT_EQ(row.param->GetStringArrayParam(), nullptr) << row.name;
  }
  const auto block = [&](int i) { return rows[i].param; };
  const RkLongParamBlock l0 = block(0)->GetLongParam(), l1 = block(1)->GetLongParam();
  EXPECT_TRUE(l0.key == 100 && l0.value == 5 && l0.param1 == 0 && l0.param2 == 0);
  EXPECT_TRUE(l1.key == -3 && l1.value == INT64_MIN && l1.param1 == -1 && l1.param2 == INT64_MAX);
  const RkFloatParamBlock f0 = block(2)->GetFloatParam(), f1 = block(3)->GetFloatParam();
  // Exact comparison of floats is fine here: the values are stored and read back without
  // arithmetic, and 0.5, -1.5 and 2.25 have exact binary forms.
  EXPECT_TRUE(f0.key == 7 && f0.value == 0.5f && f0.param1 == 0 && f0.param2 == 0);
  EXPECT_TRUE(f1.key == 8 && f1.value == -1.5f && f1.param1 == 2.25f && f1.param2 == 1e30f);
  const RkBoolParamBlock b0 = block(4)->GetBoolParam(), b1 = block(5)->GetBoolParam();
  EXPECT_TRUE(b0.key == 9 && b0.value && !b0.param1 && !b0.param2);
  // The value is false while both extra arguments are true, so a builder that put the value in
  // place of one of the others would be caught.
  EXPECT_TRUE(b1.key == 10 && !b1.value && b1.param1 && b1.param2);
  const RkStringParamBlock s0 = block(6)->GetStringParam(), s1 = block(7)->GetStringParam();
  EXPECT_EQ(s0.key, 11);
  EXPECT_EQ(textOf(s0.value), u"abc");
  EXPECT_EQ(s0.param1, nullptr);
  EXPECT_EQ(s0.param2, nullptr);
  EXPECT_EQ(s1.key, 12);
  EXPECT_EQ(textOf(s1.value), u"x");
  EXPECT_EQ(s1.param1, nullptr) << "a null text stays null, not empty";
  // U+00E9 takes one UTF-16 unit and U+1F600 a surrogate pair, so this text of three units shows
  // that the copy does not stop inside or drop a pair.
  EXPECT_EQ(textOf(s1.param2), u"\u00e9\U0001F600");
  // Release returns the references left, so 0 shows that a builder hands out exactly one. The
  // string blocks read above point into these parameters, and their texts must not be read after
  // this line.
  for (const Row& row : rows) EXPECT_EQ(row.param->Release(), 0) << row.name;

  // Texts are the parameter's own: the caller's buffers may change or go.
  char16_t value[] = u"first", param1[] = u"second", param2[] = u"third";
  IRkOptionalParam* copied = textParamEx(20, value, param1, param2);
  const RkStringParamBlock before = copied->GetStringParam();
  EXPECT_TRUE(before.value != value && before.param1 != param1 && before.param2 != param2);
  // Had the parameter kept the caller's pointers, the reads below would show "Xirst", "Xecond" and
  // "Xhird".
  value[0] = param1[0] = param2[0] = u'X';
  const RkStringParamBlock after = copied->GetStringParam();
  EXPECT_EQ(textOf(after.value), u"first");
  EXPECT_EQ(textOf(after.param1), u"second");
  EXPECT_EQ(textOf(after.param2), u"third");
  EXPECT_EQ(after.value, before.value) << "every read shows the same copy";
  EXPECT_EQ(copied->Release(), 0);

  // The array builders hold the array, and only its slots show it: every block, key included, stays zero.
  IRkArray* array = utils()->CreateArray();
  ASSERT_NE(array, nullptr);
  for (Array build : {arrayParam, textArrayParam}) {
    IRkOptionalParam* param = build(30, array);
    EXPECT_EQ(array->AddRef(), 3) << "the caller's and the parameter's, and this probe";
    array->Release();
    EXPECT_EQ(param->GetArrayParam(), array);
    // Both getters return the array whichever of the two builders made the parameter; what tells
    // them apart is the type, 5 or 6 in the rows above.
    EXPECT_EQ(param->GetStringArrayParam(), array);
    EXPECT_EQ(param->GetKey(), 30);
    expectOnlyBlock(param, kNothing, "array");
    // The parameter starts with one reference, so the count goes 1, 2, 1, 0, and the array must
    // stay held until that last step.
    EXPECT_EQ(param->AddRef(), 2);
    EXPECT_EQ(param->Release(), 1) << "still held once";
    EXPECT_EQ(param->Release(), 0);
    EXPECT_EQ(array->AddRef(), 2) << "the release gave the array's reference back";
    array->Release();
  }
  EXPECT_EQ(array->Release(), 0);
}

// Eight threads wait at one gate and then make the first calls of every
// getter at once: each getter hands all of them one pointer, never null, and
// later calls give it again.
TEST(RkLorvexHost, EightThreadsRacingOnTheFirstCallsGetOneObjectPerGetter) {
  LoadedLibrary library;
  ASSERT_TRUE(library.loaded()) << dlerror();
  const std::vector<std::string> getters = {"RkGetRkPlayerManager",           "RkGetAssetFactory",
                                            "RkGetDownloadProxyFactory",      "RkGetUtilsFactory",
                                            "RkGetRkVideoFrameBufferFactory", "RkGetRkAudioDeviceEnumerator"};
  // One common return type lets getters of different interfaces share a vector. The results are
  // only compared as addresses, never used as objects.
  std::vector<void* (*)()> functions;
  for (const std::string& name : getters) {
    functions.push_back(library.find<void* (*)()>(name.c_str()));
    ASSERT_NE(functions.back(), nullptr) << name;
  }
  constexpr int kThreads = 8;
  // The outer vector gets its full size before the threads start, and thread t appends to seen[t]
  // alone, so no lock is needed.
  std::vector<std::vector<void*>> seen(kThreads);
  rk_lorvex::testing::runTogether(kThreads, [&](int t) {
    for (auto* function : functions) seen[t].push_back(function());
  });
  // Each thread walks the functions in the same order, so index g means the same getter in every
  // inner vector. Thread 0 serves as the reference for threads 1 to 7.
  for (size_t g = 0; g < getters.size(); ++g) {
    EXPECT_NE(seen[0][g], nullptr) << getters[g];
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][g], seen[0][g]) << getters[g] << " thread " << t;
    EXPECT_EQ(functions[g](), seen[0][g]) << getters[g];
  }
}

}  // namespace
