/*
 * Feeds short parameter texts to ParamDict through a stdio file and compares the return code, the
 * captured diagnostics, the stored entries and the text left unread. A table drives the parsing
 * checks: parse() runs each row on one ParamDict shared by the whole table, so a row that expects
 * defaults also shows that the entries of the row before are gone. The other tests fill the
 * dictionary through its setters and call the text-to-number helpers directly. Floats are compared
 * as values or as raw bits, because an entry written as one type can be read back as the other.
 */
#include "nn/layers/core/ParamDict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "nn/layers/core/DataReader.h"
#include "nn/layers/testing/DiagnosticCapture.h"

namespace vorn {
namespace {

// Parses `text` through a standard-library file, as the loader does.
struct Parsed {
  int result;
  std::string messages;
  std::string rest;  // what the file still holds after parsing
};

Parsed parse(ParamDict& pd, const std::string& text) {
  // fmemopen takes a pointer to non-const memory, and the stream reads from this copy until
  // fclose, so it has to live as long as the file.
  std::string buffer = text;
  FILE* file = fmemopen(buffer.data(), buffer.size(), "r");
  Parsed p;
  {
    DataReaderFromStdio reader(file);
    test::DiagnosticCapture capture;
    p.result = pd.load_param(reader);
    p.messages = capture.take_text();
  }
  // The same FILE continues where load_param stopped, so this yields the next whitespace-delimited
  // word only: "Convolution", not the whole layer line. The width 63 leaves room for the
  // terminating zero.
  char rest[64] = {};
  if (fscanf(file, "%63s", rest) == 1) p.rest = rest;
  fclose(file);
  return p;
}

// Copies the representation instead of converting the value: 1.0f gives 1065353216, and the float
// whose bits are the integer 1 gives 1.
int int_bits(float v) {
  int i;
  std::memcpy(&i, &v, 4);
  return i;
}

// Array elements keep the type of their own text, so the caller picks the accessor for each index.
// In "2,1,2.5" element 0 is read as an int and element 1 as a float.
float element_float(const Mat& m, int i) { return static_cast<const float*>(m.data)[i]; }
int element_int(const Mat& m, int i) { return static_cast<const int*>(m.data)[i]; }

TEST(ParamDictTest, TextTable) {
  struct Case {
    const char* text;
    int result;
    const char* messages;
    // May be null. It runs for failing rows as well, to look at what was stored before the
    // failure.
    std::function<void(const ParamDict&)> check;
    const char* rest = "";
  };
  const Mat none;
  // A key of -23300 or below names an array with id = -key - 23300, and the first number after the
  // sign = is its length: -23302=2,1.0,2.5 is array 2 with two elements. The key -23299 is just
  // outside that range and is reported as a plain negative id.
  const Case cases[] = {
      {"0=16 1=3 5=1.000000e-01 -23302=2,1.0,2.5", 0, "",
       [&](const ParamDict& pd) {
         EXPECT_EQ(pd.get_int(0, -1), 16);
         EXPECT_EQ(pd.get_int(1, -1), 3);
         EXPECT_EQ(pd.get_float(5, -1), 0.1f);
         const Mat a = pd.get_array(2, none);
         ASSERT_EQ(a.w, 2);
         EXPECT_EQ(element_float(a, 0), 1.0f);
         EXPECT_EQ(element_float(a, 1), 2.5f);
       }},
      {"Convolution conv1 1 1 data out", 0, "",
       [&](const ParamDict& pd) {
         // Covers the whole id range, 0 to 31. The row before set ids 0, 1, 2 and 5, so a parse
         // that kept old entries would fail here.
         for (int id = 0; id < 32; ++id) EXPECT_EQ(pd.get_int(id, 77), 77);
       },
       "Convolution"},
      {"", 0, "", [&](const ParamDict& pd) { EXPECT_EQ(pd.get_float(3, 2.5f), 2.5f); }},
      {"5=1", 0, "",
       [&](const ParamDict& pd) {
         EXPECT_EQ(int_bits(pd.get_float(5, 0)), 1);  // the int's bits, not 1.0
       }},
      {"5=1.0", 0, "", [&](const ParamDict& pd) { EXPECT_EQ(pd.get_float(5, 0), 1.0f); }},
      {"2=1e3", 0, "", [&](const ParamDict& pd) { EXPECT_EQ(pd.get_float(2, 0), 1000.0f); }},
      {"2=-0.5", 0, "", [&](const ParamDict& pd) { EXPECT_EQ(pd.get_float(2, 0), -0.5f); }},
      {"2=+7", 0, "", [&](const ParamDict& pd) { EXPECT_EQ(pd.get_int(2, 0), 7); }},
      {"-23301=3,1,2,3", 0, "",
       [&](const ParamDict& pd) {
         const Mat a = pd.get_array(1, none);
         ASSERT_EQ(a.w, 3);
         EXPECT_EQ(element_int(a, 0), 1);
         EXPECT_EQ(element_int(a, 2), 3);
       }},
      {"-23301=2,1,2.5", 0, "",
       [&](const ParamDict& pd) {
         const Mat a = pd.get_array(1, none);
         ASSERT_EQ(a.w, 2);
         EXPECT_EQ(element_int(a, 0), 1);
         EXPECT_EQ(element_float(a, 1), 2.5f);
       }},
      {"-23300=0 1=4", 0, "",
       [&](const ParamDict& pd) {
         EXPECT_TRUE(pd.get_array(0, none).is_empty());
         EXPECT_EQ(pd.get_int(0, 9), 9);  // an empty array leaves the entry unset
         EXPECT_EQ(pd.get_int(1, 0), 4);
       }},
      {"3=7 4=2.0", 0, "",
       [&](const ParamDict& pd) {
         // Has real storage, so comparing data pointers below can tell this very default from an
         // empty array.
         Mat fallback(2, static_cast<size_t>(4), nullptr);
         EXPECT_TRUE(pd.get_array(3, fallback).is_empty());     // scalar: empty, not the default
         EXPECT_EQ(pd.get_array(6, fallback).data, fallback.data);  // unset: the default
       }},
      // A value text is cut after 15 characters; the rest is the next id.
      {"1=123456789 2=1.0000000000000567", -1, "id < VORN_MAX_PARAM_COUNT failed (id=567, VORN_MAX_PARAM_COUNT=32)\n",
       [&](const ParamDict& pd) { EXPECT_EQ(pd.get_int(1, 0), 123456789); }},
      // An integer outside int is refused rather than wrapped.
      {"1=2147483648", -1, "ParamDict parse value failed\n", nullptr},
      {"1=-2147483648 2=12abc", 0, "",
       [&](const ParamDict& pd) {
         // Written as a subtraction because 2147483648 does not fit int, so the literal with a
         // minus sign would have a wider type.
         EXPECT_EQ(pd.get_int(1, 0), -2147483647 - 1);
         // The letters are consumed with the value, since the row expects nothing left in the
         // file, and the number ends at the first of them.
         EXPECT_EQ(pd.get_int(2, 0), 12);
       }},
      {"-23300=2,1,99999999999", -1, "ParamDict parse array element failed\n", nullptr},
      {"1=1.234567890123 Pooling", 0, "",
       [&](const ParamDict& pd) { EXPECT_FLOAT_EQ(pd.get_float(1, 0), 1.23456789012f); }, "Pooling"},
      // 15-character texts whose digit runs pass nine digits read right.
      {"0=98765432109.87 1=1.2345678901234 2=12345678901234.", 0, "",
       [&](const ParamDict& pd) {
         EXPECT_EQ(pd.get_float(0, 0), 98765432109.87f);
         EXPECT_EQ(pd.get_float(1, 0), 1.2345678901234f);
         EXPECT_EQ(pd.get_float(2, 0), 12345678901234.f);
       }},
      // Exponents so large that the power is infinite stop at once.
      {"0=1e999999999999 1=1e-99999999999 2=0e999999999999 3=-2e40", 0, "",
       [&](const ParamDict& pd) {
         EXPECT_EQ(pd.get_float(0, 0), INFINITY);
         EXPECT_EQ(pd.get_float(1, 0), 0.f);
         EXPECT_EQ(pd.get_float(2, 0), 0.f);  // zero stays zero, never NaN
         // 2e40 is beyond the largest float, about 3.4e38, so it becomes infinite although its
         // exponent is small enough for a double.
         EXPECT_EQ(pd.get_float(3, 0), -INFINITY);
       }},
      // Failures: the message, -1, and what was stored before is kept.
      {"1=5 32=1", -1, "id < VORN_MAX_PARAM_COUNT failed (id=32, VORN_MAX_PARAM_COUNT=32)\n",
       [&](const ParamDict& pd) { EXPECT_EQ(pd.get_int(1, 0), 5); }},
      {"-23332=1,1", -1, "id < VORN_MAX_PARAM_COUNT failed (id=32, VORN_MAX_PARAM_COUNT=32)\n", nullptr},
      {"1=5 -5=3", -1, "id >= 0 failed (id=-5)\n", [&](const ParamDict& pd) { EXPECT_EQ(pd.get_int(1, 0), 5); }},
      {"-23299=3", -1, "id >= 0 failed (id=-23299)\n", nullptr},
      {"-1=3", -1, "id >= 0 failed (id=-1)\n", nullptr},
      {"-23300=-2,1,2", -1, "ParamDict array length -2 is negative\n", nullptr},
      {"-23300=2000000000,1,2", -1, "ParamDict read array element failed\n",
       [&](const ParamDict& pd) { EXPECT_TRUE(pd.get_array(0, none).is_empty()); }},
      {"-23300=", -1, "ParamDict read array length failed\n", nullptr},
      {"-23300=2,1", -1, "ParamDict read array element failed\n", nullptr},
      {"-23300=2,1,x", -1, "ParamDict parse array element failed\n", nullptr},
      {"3=", -1, "ParamDict read value failed\n", nullptr},
      {"3=abc", -1, "ParamDict parse value failed\n", nullptr},
  };
  ParamDict pd;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    const Parsed p = parse(pd, k.text);
    EXPECT_EQ(p.result, k.result);
    EXPECT_EQ(p.messages, k.messages);
    // The table fixes the reading position for successful parses only.
    if (k.result == 0) {
      EXPECT_EQ(p.rest, k.rest);
    }
    if (k.check) k.check(pd);
  }
}

TEST(ParamDictTest, SettersAndClear) {
  ParamDict pd;
  pd.set_int(0, 16);
  pd.set_float(1, 0.5f);
  Mat array(3, static_cast<size_t>(4), nullptr);
  pd.set_array(2, array);
  EXPECT_EQ(*array.refcount, 2);  // shared, not copied
  EXPECT_EQ(pd.get_int(0, 0), 16);
  EXPECT_EQ(pd.get_float(1, 0), 0.5f);
  // Reading a float entry as an int returns its bits, 1056964608 for 0.5f, not a rounded 0.
  EXPECT_EQ(pd.get_int(1, 0), int_bits(0.5f));
  EXPECT_EQ(pd.get_array(2, Mat()).data, array.data);
  pd.clear();
  // Clearing must also drop the dictionary's reference to the array, which leaves the local Mat as
  // sole owner.
  EXPECT_EQ(*array.refcount, 1);
  EXPECT_EQ(pd.get_int(0, -3), -3);
}

TEST(ParamDictTest, FloatTextHelpers) {
  EXPECT_TRUE(value_text_is_float("1.0"));
  EXPECT_TRUE(value_text_is_float("1e3"));
  EXPECT_TRUE(value_text_is_float("2E-1"));
  // A sign does not make a text a float; the accepted ones have a point or an exponent letter of
  // either case.
  EXPECT_FALSE(value_text_is_float("-17"));
  EXPECT_EQ(parse_float_text("-1.5e2"), -150.0);
  EXPECT_EQ(parse_float_text("+2.25"), 2.25);
  EXPECT_EQ(parse_float_text("3x"), 3.0);
  EXPECT_EQ(parse_float_text("9999999999"), 9999999999.0);  // past 32 bits
  // 1e16 is exactly representable as a double and the comparison is exact, so rounding gathered
  // while scaling by the exponent would show.
  EXPECT_EQ(parse_float_text("1e16"), 1e16);
}

}  // namespace
}  // namespace vorn
