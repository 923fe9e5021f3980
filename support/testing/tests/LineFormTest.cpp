#include "support/testing/LineForm.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vantel::testing::fieldsOf;
using vantel::testing::findEveryForm;
using vantel::testing::findForm;
using Fields = std::vector<std::string>;

// Each token alone and in company: the lines a form must take, with their
// fields, and the ones it must refuse.
TEST(LineForm, WholeLinesOfTheFormAndNothingElse) {
  const struct {
    const char* form;
    const char* line;
    std::optional<Fields> fields;
  } cases[] = {
      {"OnError type=%u code=%i", "OnError type=1100 code=-5", Fields{"1100", "-5"}},
      {"OnError type=%u code=%i", "OnError type=1100 code=5", Fields{"1100", "5"}},
      {"OnError type=%u code=%i", "OnError type=-1100 code=5", std::nullopt},  // %u takes no minus
      {"OnError type=%u code=%i", "OnError type= code=5", std::nullopt},       // a digit at least
      {"OnError type=%u code=%i", "OnError type=1 code=-", std::nullopt},
      {"OnError type=%u code=%i", "OnError type=1 code=2 ", std::nullopt},  // the whole line
      {"OnError type=%u code=%i", " OnError type=1 code=2", std::nullopt},
      {"OnError type=%u code=%i", "OnError type=1x code=2", std::nullopt},
      {"OnError type=%u code=%i", "OnError type=1 code=2x", std::nullopt},
      {"OnError type=%u code=%i", "OnError type=1 code=--2", std::nullopt},
      {"OnError type=%u code=%i", "", std::nullopt},
      {"", "", Fields{}},
      {"", "x", std::nullopt},
      {"abc", "abc", Fields{}},
      {"abc", "abd", std::nullopt},
      {"abc", "ab", std::nullopt},
      // One digit, and a count on the runs.
      {"%d%d-%d", "12-3", Fields{"1", "2", "3"}},
      {"%d%d-%d", "123-4", std::nullopt},
      {"%d", "", std::nullopt},
      {"%3u]", "123]", Fields{"123"}},
      {"%3u]", "1234]", std::nullopt},
      {"%3u]", "]", std::nullopt},
      {"%*3u]", "]", Fields{""}},
      {"%2u%u", "12345", Fields{"12", "345"}},  // the first run takes the most it can
      // Decimals: a sign, digits and points in any order.
      {"%f %f", "-1.5 .2.", Fields{"-1.5", ".2."}},
      {"%f", "-", std::nullopt},
      {"%f", "1-2", std::nullopt},
      {"%f", "+1", std::nullopt},
      // Runs of non-space characters, and of anything on one line.
      {"%s %s", "a:b \xc3\xa9", Fields{"a:b", "\xc3\xa9"}},
      {"%s %s", "a  b", std::nullopt},
      {"%s", "a\tb", std::nullopt},
      {"%*s|", "|", Fields{""}},
      {"[%*.]", "[a] [b]", Fields{"a] [b"}},
      {"[%*.]", "[]", Fields{""}},
      {"[%*.]", "[a\rb]", std::nullopt},
      {"[%*.]", "[a\nb]", std::nullopt},
      {"%.", "", std::nullopt},
      // A run gives back what the rest of the form needs.
      {"%s:%u", "a:b:12", Fields{"a:b", "12"}},
      {"%s:%u", "a:12b", std::nullopt},
      {"%s:%u", ":12", std::nullopt},
      {"x%*[ ] y", "x   y", Fields{"  "}},
      {"x%*[ ] y", "xy", std::nullopt},
      {"%*.x%*.", "axbxc", Fields{"axb", "c"}},
      // Sets: ranges, negation, "]" first, "-" first or last.
      {"%[A-Z]", "ABZ", Fields{"ABZ"}},
      {"%[A-Z]", "AbZ", std::nullopt},
      {"%[-0-9]", "-1-2", Fields{"-1-2"}},
      {"%[0-9-]", "3-", Fields{"3-"}},
      {"%[0-9.]", "1.2", Fields{"1.2"}},
      {"%[0-9.]", "1,2", std::nullopt},
      {"%[]a]", "]a]", Fields{"]a]"}},
      {"%[^#]#", "a b#", Fields{"a b"}},
      {"%[^#]#", "#", std::nullopt},
      {"%[^]]]", "ab]", Fields{"ab"}},
      {"%[^\n]", "a\rb", Fields{"a\rb"}},
      {"%[^\n]", "a\nb", std::nullopt},
      {"%1[12].bin", "2.bin", Fields{"2"}},
      {"%1[12].bin", "3.bin", std::nullopt},
      {"%1[12].bin", "12.bin", std::nullopt},
      // Characters above 127 in a set.
      {"%[\x80-\xff]", "\xc3\xa9", Fields{"\xc3\xa9"}},
      {"%[\x80-\xff]", "e", std::nullopt},
      {"100%% %u%%", "100% 7%", Fields{"7"}},
      {"100%% %u%%", "100 7%", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fieldsOf(c.line, c.form), c.fields) << c.form << " on \"" << c.line << '"';
}

TEST(LineForm, MalformedFormsAreRefused) {
  for (const char* form : {"%", "%x", "abc%", "%[a", "%[]", "%[^]", "%[z-a]", "%0u", "%*d", "%2i", "%*f", "%*"})
    EXPECT_THROW(fieldsOf("", form), std::invalid_argument) << form;
}

// In a text: the leftmost place, and every place left to right without
// overlaps.
TEST(LineForm, PlacesInAText) {
  const std::string text = "x +1 +-2 + +3 ++4 +";
  const auto first = findForm(text, "+%i");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->at, 2u);
  EXPECT_EQ(first->size, 2u);
  EXPECT_EQ(first->fields, Fields{"1"});
  const auto later = findForm(text, "+%i", 3);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->at, 5u);
  EXPECT_EQ(later->fields, Fields{"-2"});
  EXPECT_FALSE(findForm(text, "+%i", 17));
  EXPECT_FALSE(findForm(text, "+%i", 100));
  EXPECT_FALSE(findForm(text, "-%u+"));

  std::vector<std::string> all;
  for (const auto& match : findEveryForm(text, "+%i")) all.push_back(match.fields[0]);
  EXPECT_EQ(all, (Fields{"1", "-2", "3", "4"}));

  // Each place starts after the one before ends.
  std::vector<size_t> starts;
  for (const auto& match : findEveryForm("aaaaa", "aa")) starts.push_back(match.at);
  EXPECT_EQ(starts, (std::vector<size_t>{0, 2}));
  // A form that starts with a run; the run takes the most it can.
  const auto pair = findForm("x: 12, 345)", "%u, %u)");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->at, 3u);
  EXPECT_EQ(pair->fields, (Fields{"12", "345"}));
  // Within one line when the form says so.
  EXPECT_TRUE(findForm("call a -> b\nfrom a file", "call a -> %*.from a file") == std::nullopt);
  EXPECT_TRUE(findForm("call a -> b from a file", "call a -> %*.from a file"));
  // A form that may take nothing moves on one character after an empty place.
  EXPECT_EQ(findEveryForm("ab", "%*u").size(), 3u);
}

}  // namespace
