/*
 * Checks the adapter's log in two halves: how one line is formatted, and how lines get into a
 * file. The line tests pass in a fixed context, so the whole text can be compared. The file tests
 * run against a temporary folder in place of the application data folder and a clock that stands
 * still, so file names are known beforehand. Two more tests cover how function names are taken
 * from signatures and how the environment chooses the data folder.
 */
#include "plugins/liveplayer/AdapterLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "plugins/liveplayer/AdapterLogFile.h"
#include "plugins/liveplayer/AppDataFolder.h"
#include "plugins/liveplayer/testing/ScopedEnvironment.h"
#include "support/TextConv.h"
#include "support/testing/LineForm.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace lp = liveplayer;
using liveplayer::testing::ScopedEnvironment;

namespace {

// The single-digit values show the padding rules: month, day and time get a leading zero, the last
// part does not, so this time prints as "03-07 09:05:02.7". The year does not appear in a line.
lp::AdapterLogContext sampleContext() {
  lp::AdapterLogContext context;
  context.module = "libcorvane_liveplayer.so";
  context.processId = 4242;
  context.threadId = 4243;
  context.time = lp::LocalTime{2024, 3, 7, 9, 5, 2, 7};
  return context;
}

std::string utf8(const std::u16string& text) { return support::utf16ToUtf8(text); }

// The layout of every line, column by column (widths in characters).
constexpr std::string_view kLineLayout =
    "[#%*[^#]#]%*[ ] [%u, %u]%*[ ] [%d%d-%d%d %d%d:%d%d:%d%d.%u]%*[ ] [%[A-Z]]%*[ ] %*s%*[ ] %*s%*[ ] [%*.]\n";

// A directory is listed in no fixed order, hence the sort. With the error code overload a missing
// folder gives an empty list instead of an exception.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The log file gets its folder from a plain function, which cannot see the fixture, so SetUp hands
// the path over through this global.
std::string g_appData;
std::string testAppData() { return g_appData; }

class AdapterLogFileTest : public ::testing::Test {
 protected:
  void SetUp() override { g_appData = dir_.path(); }
  // Makes only the parent. The log folder itself is left for AdapterLogFile to create, and without
  // this call it writes nothing.
  void makeLogParent() { std::filesystem::create_directories(dir_.path() + "/Hollund/pelora/log"); }
  std::string logFolder() const { return lp::adapterLogFolder(dir_.path()); }

  vantel::testing::TempDir dir_;
};

// Gives names ending in "2024_11_30_23_59_58_0.log". The 999 is not part of the name; the last
// number is the counter.
lp::LocalTime fixedTime() { return lp::LocalTime{2024, 11, 30, 23, 59, 58, 999}; }

}  // namespace

// The module column is 20 wide, but "[#libcorvane_liveplayer.so#]" takes 28, so every later column
// moves right by eight: the level starts at 69 here, and at 61 in the next test with its short
// module name.
TEST(AdapterLogLineTest, ColumnsArePaddedToTheirWidthsAndTheMessageFollowsInBrackets) {
  const auto line = lp::formatAdapterLogLine(1, "/src/plugins/liveplayer/HnLivePlayJSAdapter.cpp",
                                             "liveplayer::HnLivePlayJSAdapter::initLivePlayer", 123,
                                             "initLivePlayer id:7, jsonParams:{}", sampleContext());
  ASSERT_TRUE(line);
  const std::string text = utf8(*line);
  EXPECT_EQ(text,
            "[#libcorvane_liveplayer.so#] [4242, 4243]   [03-07 09:05:02.7]       [I]      "
            "HnLivePlayJSAdapter::initLivePlayer              HnLivePlayJSAdapter.cpp:123      "
            "[initLivePlayer id:7, jsonParams:{}]\n");
  EXPECT_TRUE(vantel::testing::fieldsOf(text, kLineLayout)) << text;
}

// The source column keeps what follows the last slash or backslash, but "dir/" has nothing after
// it and stays whole. The function column keeps the last two parts, so "ns::A::B::C" becomes
// "B::C". Level 6 prints no line number after the file, and the unknown level 9 leaves its column
// blank.
TEST(AdapterLogLineTest, SourceLevelAndFunctionColumns) {
  struct Case {
    int level;
    const char* file;
    const char* function;
    const char* source;  // the source column, unpadded
    const char* shortName;
    const char* levelText;
  } cases[] = {
      {0, "a/b/c.cpp", "f", "c.cpp:9", "f", "[T]"},
      {2, "C:\\src\\x.cpp", "A::B", "x.cpp:9", "A::B", "[W]"},
      {3, "plain.cpp", "A::B::C", "plain.cpp:9", "B::C", "[E]"},
      {4, "dir/", "ns::A::B::C", "dir/:9", "B::C", "[F]"},
      {5, "HnLiveLoadSDKManage", "HnLiveLoadSDKManage::HnLiveLoadSDKManage", "HnLiveLoadSDKManage:9",
       "HnLiveLoadSDKManage::HnLiveLoadSDKManage", "[IN]"},
      {6, "x/y.cpp", "::", "y.cpp", "::", "[OUT]"},
      {9, "y.cpp", "B", "y.cpp:9", "B", ""},
  };
  lp::AdapterLogContext context = sampleContext();
  context.module = "plugin.so";
  for (const Case& c : cases) {
    const auto line = lp::formatAdapterLogLine(c.level, c.file, c.function, 9, "m", context);
    ASSERT_TRUE(line);
    const std::string text = utf8(*line);
    // With every column within its width, columns start at fixed places:
    // level at 61, function at 70, source at 119, the message at 153.
    EXPECT_EQ(text.substr(61, 9), (std::string(c.levelText) + "         ").substr(0, 9)) << c.file;
    // The extra space in the comparison proves that the column ends there. In the source check it
    // shows that "y.cpp" at level 6 is not followed by ":9".
    EXPECT_EQ(text.substr(70, std::string(c.shortName).size() + 1), std::string(c.shortName) + " ") << c.file;
    EXPECT_EQ(text.substr(119, std::string(c.source).size() + 1), std::string(c.source) + " ") << c.file;
    // Taken to the end of the text, so the bracketed message must be the last thing before the
    // line feed.
    EXPECT_EQ(text.substr(151), " [m]\n") << c.file;
    EXPECT_EQ(lp::shortFunctionName(c.function), c.shortName);
  }
}

TEST(AdapterLogLineTest, LongColumnsAreNeverCutAndOversizedLinesAreDropped) {
  lp::AdapterLogContext context = sampleContext();
  context.module = "a-module-name-far-longer-than-twenty.so";
  const auto line = lp::formatAdapterLogLine(1, "f.cpp", "f", 1, "m", context);
  ASSERT_TRUE(line);
  // rfind with position 0 asks whether the text starts with this. The overlong module name is
  // whole, and one space still parts it from the next column.
  EXPECT_EQ(utf8(*line).rfind("[#a-module-name-far-longer-than-twenty.so#] [4242, 4243]", 0), 0u);

  // What the line holds besides the message.
  const size_t fixed = lp::formatAdapterLogLine(1, "f.cpp", "f", 1, "", sampleContext())->size();
  // The longest message that still gives a line: the whole line may take kAdapterLogLineUnits - 1
  // units. One unit more gives no line at all, not a shortened one.
  const size_t fits = lp::kAdapterLogLineUnits - 1 - fixed;
  EXPECT_TRUE(lp::formatAdapterLogLine(1, "f.cpp", "f", 1, std::string(fits, 'x'), sampleContext()));
  EXPECT_FALSE(lp::formatAdapterLogLine(1, "f.cpp", "f", 1, std::string(fits + 1, 'x'), sampleContext()));
  // A 60,000-character configuration never fits.
  EXPECT_FALSE(lp::formatAdapterLogLine(1, "f.cpp", "f", 1, std::string(60000, 'c'), sampleContext()));
  // Units, not bytes: three-byte characters count once.
  std::string wide;
  for (size_t i = 0; i < fits; ++i) wide += "\u5206";
  EXPECT_TRUE(lp::formatAdapterLogLine(1, "f.cpp", "f", 1, wide, sampleContext()));
}

// The return type and the parameter list must go. The map case has spaces inside its return type,
// so the first space does not mark the start of the name; the initLivePlayer case has spaces among
// its parameters, so the last one does not either. Constructors have no return type, and a bare
// "main" passes unchanged.
TEST(AdapterLogLineTest, FunctionNamesComeFromTheCompilersSignature) {
  struct Case {
    const char* signature;
    const char* name;
  } cases[] = {
      {"bool liveplayer::HnLiveLoadSDKManage::loadPeloraPlugin()", "liveplayer::HnLiveLoadSDKManage::loadPeloraPlugin"},
      {"liveplayer::HnLiveLoadSDKManage::HnLiveLoadSDKManage()",
       "liveplayer::HnLiveLoadSDKManage::HnLiveLoadSDKManage"},
      {"liveplayer::AdapterResult liveplayer::HnLivePlayJSAdapter::initLivePlayer(int32_t, const std::string&)",
       "liveplayer::HnLivePlayJSAdapter::initLivePlayer"},
      {"std::map<int, std::basic_string<char> > ns::f(int)", "ns::f"},
      {"main", "main"},
  };
  for (const Case& c : cases) EXPECT_EQ(lp::functionNameFromSignature(c.signature), c.name);
}

// An absolute XDG_DATA_HOME is used as it is. A relative one counts as unset, and both cases fall
// back to .local/share under HOME.
TEST(AdapterLogLineTest, ApplicationDataFolderFollowsTheDataHomeRule) {
  {
    ScopedEnvironment xdg("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(lp::appDataFolder(), "/data/home");
    EXPECT_EQ(lp::adapterLogMarkerPath(lp::appDataFolder()), "/data/home/Hollund/pelora/log/PeloraVantelAdapter.txt");
    EXPECT_EQ(lp::adapterLogFolder(lp::appDataFolder()), "/data/home/Hollund/pelora/log/PeloraVantelAdapter/");
  }
  ScopedEnvironment home("HOME", "/home/someone");
  {
    // The block ends this setting before the next one is made, so each saves and restores the
    // variable in turn.
    ScopedEnvironment xdg("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(lp::appDataFolder(), "/home/someone/.local/share");
  }
  ScopedEnvironment xdg("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(lp::appDataFolder(), "/home/someone/.local/share");
}

// iconv, told "UTF-16LE", would keep a byte order mark as a character, so the exact match also
// shows that the file has none. The second line holds a character outside the basic plane, which
// takes two units.
TEST_F(AdapterLogFileTest, LinesAreUtf16LittleEndianAsIconvReadsThem) {
  makeLogParent();
  lp::AdapterLogFile file(&testAppData, &fixedTime);
  ASSERT_TRUE(file.write(u"[first \u6211\u662f\u5206\u9694\u7b26]\n"));
  ASSERT_TRUE(file.write(u"[second \U0001F600]\n"));
  EXPECT_EQ(file.path(), logFolder() + "PeloraVantelAdapter_2024_11_30_23_59_58_0.log");
  // The file is still open here, so the lines must have reached it without waiting for close().
  const auto decoded = vantel::testing::runProcess({"iconv", "-f", "UTF-16LE", "-t", "UTF-8", file.path()});
  ASSERT_EQ(decoded.status, 0) << decoded.describe();
  EXPECT_EQ(decoded.out, "[first \u6211\u662f\u5206\u9694\u7b26]\n[second \U0001F600]\n");
  file.close();
  EXPECT_FALSE(file.write(u"after close\n"));
}

// Both files are open at once and the clock gives the same second, so only the counter can keep
// them apart.
TEST_F(AdapterLogFileTest, TwoFilesInOneSecondTakeTheNextCounter) {
  makeLogParent();
  lp::AdapterLogFile first(&testAppData, &fixedTime);
  lp::AdapterLogFile second(&testAppData, &fixedTime);
  ASSERT_TRUE(first.write(u"a\n"));
  ASSERT_TRUE(second.write(u"b\n"));
  EXPECT_EQ(filesIn(logFolder()), (std::vector<std::string>{"PeloraVantelAdapter_2024_11_30_23_59_58_0.log",
                                                            "PeloraVantelAdapter_2024_11_30_23_59_58_1.log"}));
}

// A failed open must not be remembered: the same object succeeds as soon as the parent exists.
TEST_F(AdapterLogFileTest, NoFileWithoutTheLogFoldersParentAndTheNextLineTriesAgain) {
  lp::AdapterLogFile file(&testAppData, &fixedTime);
  EXPECT_FALSE(file.write(u"lost\n"));
  makeLogParent();
  EXPECT_TRUE(file.write(u"kept\n"));
  EXPECT_EQ(filesIn(logFolder()).size(), 1u);
}

TEST_F(AdapterLogFileTest, NoFileWhenTheLogFolderIsAFileOrTheNameDoesNotFit) {
  makeLogParent();
  // The folder path ends in a slash. Without it, an ordinary file takes the folder's name, and the
  // folder can no longer be made.
  std::ofstream(logFolder().substr(0, logFolder().size() - 1)) << "in the way";
  lp::AdapterLogFile blocked(&testAppData, &fixedTime);
  EXPECT_FALSE(blocked.write(u"x\n"));

  // 259 units with the zero: beside the 45 units of the file's own name,
  // a folder of at most 213 units.
  EXPECT_FALSE(lp::AdapterLogFile::fileName("/" + std::string(211, 'd') + "/", fixedTime(), 0).empty());
  // 212 letters and two slashes are 214 units; with 45 for the name and one for the zero that is
  // 260, one too many, and an empty name says so. The case before comes to exactly 259.
  EXPECT_TRUE(lp::AdapterLogFile::fileName("/" + std::string(212, 'd') + "/", fixedTime(), 0).empty());
}

// Both threads wait until the other is running, so that their first writes meet while no file is
// open yet.
TEST_F(AdapterLogFileTest, TwoThreadsWritingFirstMakeOneFile) {
  makeLogParent();
  lp::AdapterLogFile file(&testAppData, &fixedTime);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      for (int i = 0; i < 50; ++i) file.write(t == 0 ? u"[aaaa]\n" : u"[bbbb]\n");
    });
  }
  for (auto& thread : threads) thread.join();
  const auto names = filesIn(logFolder());
  ASSERT_EQ(names.size(), 1u);
  std::ifstream in(logFolder() + names[0], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 100 lines of 7 units at 2 bytes each, 1400 bytes: no line was lost and nothing was added. The
  // size alone does not tell in which order the lines came.
  EXPECT_EQ(bytes.size(), 100u * 7 * 2);
}
