// The child's command line as text, and its split into arguments by the
// quoting rules a Windows program applies to its own command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/multiprocess/RkCommandLine.h"
#include "support/TextConv.h"

namespace {

// Pins the exact text: the program and the four texts are quoted even when empty, while the two
// log limits stand unquoted at the end.
TEST(RkCommandLine, TextTable) {
  struct Row {
    std::u16string program;
    RkLaunchTexts texts;
    std::u16string line;
  };
  const std::vector<Row> rows = {
      {u"/opt/v/host",
       {u"", u"", u"", u""},
       u"\"/opt/v/host\" \"-product=\" \"-version=\" \"-log_dir=\" \"-log_zip=\" -log_max_size=10485760 "
       u"-log_max_count=100"},
      {u"C:\\Pro gram\\RkPlayhost.exe",
       {u"Vantel", u"2.29.0", u"/var/log/v", u"/var/log/v/zip"},
       u"\"C:\\Pro gram\\RkPlayhost.exe\" \"-product=Vantel\" \"-version=2.29.0\" \"-log_dir=/var/log/v\" "
       u"\"-log_zip=/var/log/v/zip\" -log_max_size=10485760 -log_max_count=100"},
      {u"",
       {u"p q", u"1", u"d", u"\u00e9"},
       u"\"\" \"-product=p q\" \"-version=1\" \"-log_dir=d\" \"-log_zip=\u00e9\" -log_max_size=10485760 "
       u"-log_max_count=100"},
  };
  for (const Row& row : rows) {
    // The line is converted to UTF-8 so that a failure names its row in readable form.
    EXPECT_EQ(BuildCommandLine(row.program, row.texts), row.line) << support::utf16ToUtf8(row.line);
  }
}

// The first row splits what BuildCommandLine made, so the two functions are checked against each
// other: "/tmp/a b" stays one argument thanks to its quotes.
TEST(RkCommandLine, SplitTable) {
  struct Row {
    std::u16string line;
    std::vector<std::string> arguments;
  };
  const std::vector<Row> rows = {
      {BuildCommandLine(u"/opt/v/host", {u"", u"2.29", u"/tmp/a b", u"z"}),
       {"/opt/v/host", "-product=", "-version=2.29", "-log_dir=/tmp/a b", "-log_zip=z", "-log_max_size=10485760",
        "-log_max_count=100"}},
      // The program keeps its backslashes and ends at the next quote.
      {u"\"C:\\a b\\x.exe\"rest -k", {"C:\\a b\\x.exe", "rest", "-k"}},
      {u"prog  a\tb ", {"prog", "a", "b"}},
      {u"p a\\\\b", {"p", "a\\\\b"}},
      {u"p \"a\\\\\" b", {"p", "a\\", "b"}},
      {u"p a\\\"b", {"p", "a\"b"}},
      {u"p \"a\"\"b\" c", {"p", "a\"b", "c"}},
      {u"p \"unterminated arg", {"p", "unterminated arg"}},
      {u"p \"\"", {"p", ""}},
      {u"p \u00e9\u4e2d", {"p", "\xc3\xa9\xe4\xb8\xad"}},
      {u"", {""}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SplitCommandLine(row.line), row.arguments) << support::utf16ToUtf8(row.line);
  }
}

}  // namespace
