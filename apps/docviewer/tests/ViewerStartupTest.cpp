/*
 * Runs ReadCommandLine inside the test process on made-up argument lists and checks the state it
 * returns. A configuration argument, a batch call with three loose arguments, or neither decides
 * how the state is filled, and HasWorkToDo then judges that state. The message boxes of a debug
 * start are read back from a record shared by the whole process, so the test that uses it clears
 * it.
 */
#include "apps/docviewer/office_view/startup/ViewerStartup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/window/MessageBox.h"
#include "support/TextConv.h"

namespace {

using docviewer::ReadCommandLine;

struct CommandLineCase {
  std::vector<std::string> argv;
  bool batch;
  std::string fileName;
  bool menuSwitch;
};

TEST(ViewerCommandLine, ChoosesBetweenConfigurationBatchAndNothing) {
  // In the batch query the key matches in any letter case and after a space, and a later key that
  // begins with it wins, so "filepathX=b.pdf" replaces a.pdf. A value with a second "=" gives an
  // empty name, yet the mode stays batch.
  const CommandLineCase cases[] = {
      {{"p"}, false, "", true},
      {{"p", "--applet_init_config={\"fileName\":\"a%20b.pdf\"}"}, false, "a b.pdf", false},
      // "isbatch" may stand anywhere in the arguments, and takes exactly three loose ones.
      {{"p", "--isbatch", "rt", "work", "filepath=x.pdf"}, true, "x.pdf", true},
      {{"p", "rt", "work-isbatch", "a=1& FILEPATH=C:/x.pdf &b"}, true, "C:/x.pdf", true},
      {{"p", "--isbatch", "rt", "work", "a=1&filepath=x=y.pdf"}, true, "", true},
      {{"p", "--isbatch", "rt", "work", "filepath=a.pdf&filepathX=b.pdf"}, true, "b.pdf", true},
      {{"p", "--isbatch", "rt", "work"}, false, "", true},
      {{"p", "--isbatch", "rt", "work", "filepath=a", "more"}, false, "", true},
      {{"p", "--IsBatch", "rt", "work", "filepath=a"}, false, "", true},
      {{"p", "--applet_init_config={}", "--isbatch", "rt", "work", "filepath=a"}, false, "", false},
  };
  for (const auto& c : cases) {
    base::CommandLine commandLine(c.argv);
    const auto state = ReadCommandLine(commandLine);
    SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : "(none)");
    EXPECT_EQ(state.batchMode, c.batch);
    EXPECT_EQ(support::utf16ToUtf8(state.config.fileName), c.fileName);
    // ReadCommandLine changes the command line it is handed: the switch is expected in the cases
    // without a configuration argument, even when there is nothing to show.
    EXPECT_EQ(commandLine.HasSwitch("corvane-disable-default-menu"), c.menuSwitch);
    // Batch mode counts as work even with an empty file name; a configuration needs a name.
    EXPECT_EQ(docviewer::HasWorkToDo(state), c.batch || !c.fileName.empty());
  }
}

TEST(ViewerCommandLine, BatchModeFillsFoldersAndReportDefaults) {
  base::CommandLine commandLine(std::vector<std::string>{"p", "--isbatch", "/rt", "/work", "a=1&FILEPATH=x.pdf"});
  const auto state = ReadCommandLine(commandLine);
  EXPECT_EQ(state.batchQuery, "a=1&FILEPATH=x.pdf");
  EXPECT_EQ(support::utf16ToUtf8(state.config.corvanePath), "/rt");
  EXPECT_EQ(support::utf16ToUtf8(state.config.logDir), "/work");
  EXPECT_EQ(support::utf16ToUtf8(state.config.loadPath), "/work/extracted");
  EXPECT_EQ(support::utf16ToUtf8(state.config.cachePath), "/work/cache");
  EXPECT_EQ(state.config.reportId, 1692);
  EXPECT_EQ(static_cast<uint32_t>(state.config.version), 0x80000000u);
}

TEST(ViewerCommandLine, NestedConfigurationIsRead) {
  // The inner configuration is JSON held in a JSON string, so its quotes are escaped once for JSON
  // and once more for C++.
  base::CommandLine commandLine(std::vector<std::string>{"p",
                                                         "--applet_init_config={\"fileName\":\"a.pdf\",\"jsonString\":"
                                                         "\"{\\\"reportId\\\":7,\\\"loadPath\\\":\\\"/l\\\"}\"}"});
  const auto state = ReadCommandLine(commandLine);
  EXPECT_EQ(state.config.reportId, 7);
  EXPECT_EQ(support::utf16ToUtf8(state.config.loadPath), "/l");
}

// A debug configuration holds start-up in a box that names the process, then
// reading goes on; without "isDebug" (or with a non-boolean) no box shows.
TEST(ViewerCommandLine, DebugConfigurationShowsTheStartBoxThenGoesOn) {
  namespace win = platform::window;
  const std::u16string name = u"\u6587\u6863\u67e5\u770b\u5668";
  const std::u16string pid = support::utf8ToUtf16(std::to_string(::getpid()));
  const struct {
    std::string config;
    bool box;
  } cases[] = {
      {R"({"isDebug":true,"fileName":"a.pdf","jsonString":"{\"reportId\":7}"})", true},
      {R"({"fileName":"a.pdf"})", false},
      {R"({"isDebug":"true","fileName":"a.pdf"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    // The record outlives a case, so a box left from the one before would be counted here.
    win::clearRecordedMessageBoxes();
    base::CommandLine commandLine(std::vector<std::string>{"p", "--applet_init_config=" + c.config});
    const auto state = ReadCommandLine(commandLine);
    EXPECT_EQ(state.config.fileName, u"a.pdf");
    const auto boxes = win::recordedMessageBoxes();
    if (!c.box) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    // The id comes from the nested "jsonString", which shows that reading went on after the box.
    EXPECT_EQ(state.config.reportId, 7);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, 0u);
    EXPECT_EQ(boxes[0].caption, u"vantel_applet " + name);
    EXPECT_EQ(boxes[0].text, name + u" starting with pid: " + pid);
    EXPECT_EQ(boxes[0].type, win::MB_SETFOREGROUND);
  }
  win::clearRecordedMessageBoxes();
}

}  // namespace
