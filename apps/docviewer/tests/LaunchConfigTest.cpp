/*
 * Feeds JSON texts and query strings to the launch configuration's parsers and compares the fields
 * they fill. Most tests go through parsed(), which starts from a fresh config, so a field the
 * parser leaves alone shows its default. The nested parser works on the jsonString that the first
 * parse has stored, so it has to run second. The integer conversion is also compared with the C
 * library's atoi, run in a Python process.
 */
#include "apps/docviewer/office_view/LaunchConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "apps/docviewer/office_view/JsonHelpers.h"
#include "support/testing/RunProcess.h"

namespace {

using docviewer::LaunchConfig;
using docviewer::ParseLaunchConfig;

// A text that cannot be parsed is not reported here: the caller sees it as a config that still has
// its defaults.
LaunchConfig parsed(const std::string& json) {
  LaunchConfig config;
  ParseLaunchConfig(config, json);
  return config;
}

TEST(LaunchConfig, LaunchSceneAsThePartsReaderSeesIt) {
  // Strings give their leading integer, so "12ab" is 12, and fractions are cut towards zero, so
  // -3.9 is -3. A missing key or another JSON type gives 0, not the default of 10086.
  const struct {
    const char* json;
    int32_t scene;
  } cases[] = {
      {R"({"launchScene":"3"})", 3},
      {R"({"launchScene":"12ab"})", 12},
      {R"({"launchScene":3.9})", 3},
      {R"({"launchScene":-3.9})", -3},
      {R"({"launchScene":7})", 7},
      {R"({})", 0},
      {R"({"launchScene":""})", 0},
      {R"({"launchScene":"  -42x"})", -42},
      {R"({"launchScene":true})", 0},
      {R"({"launchScene":null})", 0},
      {R"({"launchScene":[3]})", 0},
      // Beyond int32 a number counts as a double: truncated, and out of range
      // it is what the processor's conversion gives.
      {R"({"launchScene":2147483647})", 2147483647},
      {R"({"launchScene":4294967296})", INT32_MIN},
      {R"({"launchScene":-2147483649})", INT32_MIN},
      {R"({"launchScene":1e300})", INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.json).launchScene, c.scene) << c.json;
}

TEST(LaunchConfig, OnlyTheJsonLiteralTrueIsTrue) {
  EXPECT_FALSE(parsed(R"({"isDebug":"true"})").isDebug);
  EXPECT_FALSE(parsed(R"({"isDebug":1})").isDebug);
  EXPECT_FALSE(parsed(R"({"isDebug":false})").isDebug);
  EXPECT_TRUE(parsed(R"({"isDebug":true})").isDebug);
}

TEST(LaunchConfig, DecodedAndUndecodedKeys) {
  // Decoding turns "+" into a space and joins escaped bytes as UTF-8, so %C3%A9 becomes one
  // character. The appId, vqAPPId and language values keep their percent signs.
  const LaunchConfig c =
      parsed(R"({"fileName":"C%3A%2Fa+b%C3%A9.pdf","appId":"x%41y","vqAPPId":"v%20","logDir":"%2Ftmp%2F",)"
             R"("corvanePath":"p+q","pagrinTitle":"T%C3%ADtulo","language":"zh%20CN","jsonString":"%7B%7D"})");
  EXPECT_EQ(c.fileName, u"C:/a b\u00e9.pdf");
  EXPECT_EQ(c.appId, "x%41y");
  EXPECT_EQ(c.vqAPPId, "v%20");
  EXPECT_EQ(c.logDir, u"/tmp/");
  EXPECT_EQ(c.corvanePath, u"p q");
  EXPECT_EQ(c.pagrinTitle, u"T\u00edtulo");
  EXPECT_EQ(c.language, u"zh%20CN");
  EXPECT_EQ(c.jsonString, u"{}");
}

TEST(LaunchConfig, GeometryOnlyWhenDeclaredInitialised) {
  LaunchConfig c = parsed(R"({"pagrinWndL":5,"pagrinWndT":6,"pagrinWndW":7,"pagrinWndH":8})");
  EXPECT_FALSE(c.pagrinWndInfoIsInit);
  // The sum would be 26 if the four values had been read without the flag.
  EXPECT_EQ(c.pagrinWndL + c.pagrinWndT + c.pagrinWndW + c.pagrinWndH, 0);
  c = parsed(R"({"pagrinWndInfoIsInit":true,"pagrinWndL":5,"pagrinWndT":"6","pagrinWndW":7.5,"pagrinWndH":8})");
  EXPECT_TRUE(c.pagrinWndInfoIsInit);
  EXPECT_EQ(c.pagrinWndL, 5);
  EXPECT_EQ(c.pagrinWndT, 6);
  EXPECT_EQ(c.pagrinWndW, 7);
  EXPECT_EQ(c.pagrinWndH, 8);
}

TEST(LaunchConfig, UnparsableOrNonObjectTextsLeaveTheDefaults) {
  // "42" and "null" are valid JSON but no objects, and "{} {}" has text after its object; these
  // count as failures just like broken syntax.
  for (const char* text : {"", "{", "not json", "[1,2]", "42", "\"text\"", "null", "{} {}"}) {
    const LaunchConfig c = parsed(text);
    EXPECT_EQ(c.launchScene, 10086) << text;
    EXPECT_EQ(c.language, u"en") << text;
    EXPECT_TRUE(c.fileName.empty()) << text;
  }
  // A parsed object without the keys sets them empty or 0.
  const LaunchConfig c = parsed("{}");
  EXPECT_EQ(c.launchScene, 0);
  EXPECT_EQ(c.language, u"");
}

TEST(LaunchConfig, TrailingCommasAndNumbersAsText) {
  const LaunchConfig c = parsed(R"({"appId":42,"fileName":"a.pdf",})");
  // A whole number becomes its decimal text, while a fraction or a boolean gives an empty string.
  EXPECT_EQ(c.appId, "42");
  EXPECT_EQ(c.fileName, u"a.pdf");
  EXPECT_EQ(parsed(R"({"appId":4.5})").appId, "");
  EXPECT_EQ(parsed(R"({"appId":true})").appId, "");
}

TEST(LaunchConfig, NestedKeys) {
  LaunchConfig c = parsed(
      R"({"jsonString":"%7B%22reportId%22%3A1692%2C%22version%22%3A%2233%22%2C%22loadPath%22%3A%22%2Fx%2520%22%2C%22cachePath%22%3A%22%2Fc%22%7D"})");
  // The first parse has already decoded jsonString once, turning %2520 into %20. The nested parse
  // must not decode again, or loadPath would end in a space.
  docviewer::ParseNestedConfig(c);
  EXPECT_EQ(c.reportId, 1692);
  EXPECT_EQ(c.version, 33);
  EXPECT_EQ(c.loadPath, u"/x%20");  // not decoded
  EXPECT_EQ(c.cachePath, u"/c");
  for (const char16_t* nested : {u"[1]", u"{", u""}) {
    LaunchConfig d;
    d.jsonString = nested;
    docviewer::ParseNestedConfig(d);
    EXPECT_EQ(d.reportId, 0);
    EXPECT_TRUE(d.loadPath.empty());
  }
}

TEST(LaunchConfig, BatchQueryFindsTheFilePathPiece) {
  // The query is split at "&", and a piece counts only with a single "=". The key is matched
  // without regard to case, and a longer name such as filepathX still matches. The last usable
  // piece wins: "/second" replaces "/first", and the malformed piece after it changes nothing.
  const struct {
    const char* query;
    const char16_t* file;
  } cases[] = {
      {"a=1&filepath=/tmp/x.pdf&b=2", u"/tmp/x.pdf"},
      {" FilePath=/tmp/y.doc ", u"/tmp/y.doc"},
      {"filepathX=/z", u"/z"},
      {"filepath=/a=b", u""},
      {"filepat=/a", u""},
      {"&&filepath=%41", u"%41"},
      {"filepath=/first&FILEPATH=/second&filepath=/a=b", u"/second"},
      {"", u""},
  };
  for (const auto& c : cases) {
    LaunchConfig config;
    docviewer::ParseBatchQuery(config, c.query);
    EXPECT_EQ(config.fileName, c.file) << c.query;
  }
}

// JsonGetInt of a string reads it as C's atoi: checked against the C
// library's own atoi, called from Python through ctypes.
TEST(LaunchConfig, JsonGetIntOfStringsAgreesWithTheCLibrarysAtoi) {
  // The long numbers matter most. With glibc and a 64-bit long, atoi clamps to long and keeps the
  // low 32 bits: 2147483648 gives -2147483648, and 9223372036854775808 is clamped first and gives
  // -1.
  const std::vector<std::string> texts = {"0",
                                          "12",
                                          "-12",
                                          "+7",
                                          "  42",
                                          "\t\n-3x",
                                          "abc",
                                          "-",
                                          "+",
                                          " + 5",
                                          "2147483647",
                                          "2147483648",
                                          "-2147483648",
                                          "-2147483649",
                                          "99999999999",
                                          "9223372036854775807",
                                          "9223372036854775808",
                                          "-9223372036854775809",
                                          "123456789012345678901234567890",
                                          "0x1F",
                                          "1e3",
                                          "\v\f\r 8",
                                          "--1",
                                          "00012"};
  // CDLL(None) looks symbols up in the Python process itself, which has the C library loaded. One
  // result is printed a line, in the order of the list.
  std::string script =
      "import ctypes,json,sys\nlibc=ctypes.CDLL(None)\nfor t in json.load(sys.stdin):\n"
      "    print(libc.atoi(t.encode()))\n";
  Json::Value list(Json::arrayValue);
  for (const auto& t : texts) list.append(t);
  // The texts travel as a JSON array because some hold tabs and line breaks, which would be lost
  // in a plain list of lines.
  const auto result =
      vantel::testing::runProcess({"/usr/bin/python3", "-c", script}, {.input = docviewer::JsonToString(list)});
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  for (const auto& t : texts) {
    std::string expected;
    // Results are paired with texts by position, so output that ends early must stop the test
    // here.
    ASSERT_TRUE(std::getline(lines, expected));
    Json::Value d(Json::objectValue);
    d["k"] = t;
    EXPECT_EQ(docviewer::JsonGetInt(d, "k"), std::stoi(expected)) << t;
  }
}

}  // namespace
