/*
 * Checks how the locale id is chosen from LC_ALL, LC_MESSAGES and LANG, and when it is remembered.
 * Each row resets the kept id, sets the three variables and asks once, then changes LC_ALL and
 * asks again to see whether the first answer was kept.
 */
#include "apps/docviewer/office_view/DefaultLocale.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace {

struct LocaleCase {
  std::optional<std::string> lcAll, lcMessages, lang;
  std::string expected;
  // True when the first answer must survive the change of LC_ALL; false for rows that fall back to
  // en_US.
  bool kept;
};

void setOrClear(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

TEST(DefaultLocale, FirstSetVariableWithoutEncodingElseEnglish) {
  const std::optional<std::string> none;
  // A malformed value ends the search: "../../etc" in LC_ALL gives en_US, although LANG holds a
  // good de_DE.
  const LocaleCase cases[] = {
      {none, none, "de_DE.UTF-8", "de_DE", true},
      {"fr_FR.UTF-8@euro", "it_IT", "de_DE", "fr_FR", true},
      {"", "it_IT.ISO-8859-1", "de_DE", "it_IT", true},
      {none, "", "pt_BR", "pt_BR", true},
      {none, none, "ja", "ja", true},
      {none, none, "es_419.UTF-8", "es_419", true},
      {none, none, none, "en_US", false},
      {none, none, "C", "en_US", false},
      {none, none, "C.UTF-8", "en_US", false},
      {none, none, "POSIX", "en_US", false},
      {none, none, "de_", "en_US", false},
      {"../../etc", none, "de_DE", "en_US", false},
  };
  for (const auto& c : cases) {
    // Without this, an id kept by one row would answer for the next.
    docviewer::ResetDefaultLocaleID();
    setOrClear("LC_ALL", c.lcAll);
    setOrClear("LC_MESSAGES", c.lcMessages);
    setOrClear("LANG", c.lang);
    const std::string first = vantel_support_xp_uprv_getDefaultLocaleID();
    EXPECT_EQ(first, c.expected) << c.lang.value_or("(unset)");
    // A kept id survives a change of the environment; a fallback is not kept.
    setenv("LC_ALL", "ko_KR", 1);
    EXPECT_EQ(std::string(vantel_support_xp_uprv_getDefaultLocaleID()), c.kept ? c.expected : "ko_KR");
  }
  docviewer::ResetDefaultLocaleID();
  unsetenv("LC_ALL");
}

}  // namespace
