// Open-with: the copy under "temp" and the program started with its path,
// against a recording script that reports its arguments and what the copy
// held when it ran through a FIFO.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/docviewer/tests/OpenWithRecorder.h"
#include "apps/docviewer/window/OpenWithApp.h"
#include "support/TextConv.h"
#include "support/testing/TempDir.h"

namespace pagrin {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own and a recording program in place of the real one. A test
// writes a document, calls OpenWithOtherApp and then reads reported(), which waits for the
// program's output.
class OpenWith : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(recorder_.ok()); }
  std::string reported() { return recorder_.reported(); }
  void document(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

  // dir_ comes first because the two members below build their paths from it; it is also destroyed
  // last, after the recorder.
  vantel::testing::TempDir dir_{"open-with-"};
  testing::OpenWithRecorder recorder_{dir_.path()};
  std::string cache_ = dir_.file("cache") + "/";
};

TEST_F(OpenWith, CopiesWithTheTypesExtensionAndPassesThePathAsOneArgument) {
  struct Case {
    const char* name;
    int state;
    const char* copy;
  };
  // The extension is added even when the name already has it, as in "a.docx.docx". "dot." gets no
  // second dot, and state 9 has no extension, so "plain" stays as it is.
  const Case cases[] = {
      {"a.docx", 7, "a.docx.docx"},
      {"with spaces; and $(quotes) 'x'.pdf", 1, "with spaces; and $(quotes) 'x'.pdf.pdf"},
      {"plain", 9, "plain"},
      {"dot.", 2, "dot.xls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.file(c.name);
    document(path, std::string("content of ") + c.name);
    const OpenWithOutcome outcome = OpenWithOtherApp(support::utf8ToUtf16(cache_), support::utf8ToUtf16(path), c.state);
    ASSERT_TRUE(outcome.started) << outcome.error;
    const std::string copy = cache_ + "temp/" + c.copy;
    EXPECT_EQ(support::utf16ToUtf8(outcome.copyPath), copy);
    // The leading 1 is the argument count: a name with spaces or shell characters must not be
    // split or expanded. The cache folder was not created beforehand, so the call has to make it.
    EXPECT_EQ(reported(), "1\n" + copy + "\ncontent of " + c.name);
  }
}

TEST_F(OpenWith, AnOldCopyUnderTheSameNameIsReplaced) {
  fs::create_directories(cache_ + "temp");
  // The old text is longer than the new one, so overwriting without truncating would leave a
  // visible tail.
  document(cache_ + "temp/a.docx.docx", "stale copy of another document");
  const std::string path = dir_.file("a.docx");
  document(path, "the document");
  ASSERT_TRUE(OpenWithOtherApp(support::utf8ToUtf16(cache_), support::utf8ToUtf16(path), 7).started);
  EXPECT_EQ(reported(), "1\n" + cache_ + "temp/a.docx.docx\nthe document");
}

TEST_F(OpenWith, NothingWithoutACacheOrADocumentAndAMissingProgramIsReported) {
  EXPECT_TRUE(OpenWithOtherApp(u"", support::utf8ToUtf16(dir_.file("a.pdf")), 1).copyPath.empty());
  const OpenWithOutcome missing =
      OpenWithOtherApp(support::utf8ToUtf16(cache_), support::utf8ToUtf16(dir_.file("none.pdf")), 1);
  EXPECT_FALSE(missing.copied);
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.error, ENOENT);

  document(dir_.file("b.pdf"), "b");
  ::setenv("VANTEL_OPEN_WITH", dir_.file("no-such-program").c_str(), 1);
  // The document exists this time, so the same ENOENT now comes from starting the program; only
  // `copied` tells the two failures apart. The recorder's destructor unsets the variable again.
  const OpenWithOutcome noProgram =
      OpenWithOtherApp(support::utf8ToUtf16(cache_), support::utf8ToUtf16(dir_.file("b.pdf")), 1);
  EXPECT_TRUE(noProgram.copied);
  EXPECT_FALSE(noProgram.started);
  EXPECT_EQ(noProgram.error, ENOENT);
}

TEST(OpenWithExtensions, ByFileType) {
  const char* expected[] = {"", "pdf", "xls", "ppt", "doc", "xlsx", "pptx", "docx", "", ""};
  for (int state = 0; state < 10; ++state) EXPECT_STREQ(OpenWithExtension(state), expected[state]) << state;
  // A negative state must give the empty string rather than index before a table.
  EXPECT_STREQ(OpenWithExtension(-1), "");
}

}  // namespace
}  // namespace pagrin
