// The cache's bookkeeping files and passes, checked against outside tools:
// folders are filled with sparse files by truncate(1), named by md5sum(1),
// and "cache.cfg" is read back with jq(1).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "apps/docviewer/cache/CacheCheckThread.h"
#include "apps/docviewer/cache/CacheFolderPass.h"
#include "apps/docviewer/cache/CacheRecords.h"
#include "apps/docviewer/cache/JsonFile.h"
#include "apps/docviewer/cache/WindowGeometryFile.h"
#include "support/TextConv.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace docviewer {
namespace {

namespace fs = std::filesystem;
using vantel::testing::runProcess;

constexpr int64_t kMiB = 1024 * 1024;
// The fixed clock lies far above the times given to recordFolder (1 to 1023), so the current
// document's folder, stamped with it, is the newest in each pass.
constexpr int64_t kNow = 13'400'000'000;

// Runs an outside program and returns its output. A non-zero exit is reported but does not stop
// the test. Trailing newlines are cut, so expected texts of several lines end without one.
std::string tool(const std::vector<std::string>& argv) {
  const auto result = runProcess(argv);
  EXPECT_EQ(result.status, 0) << result.describe();
  std::string out = result.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::u16string wide(const std::string& text) { return support::utf8ToUtf16(text); }

// Gives each test its own cache root with a font folder inside it and a document outside it. Tests
// first fill folders and collect records, then call writeRecords, then run CheckCacheFolders with
// settings(), and last read the file back through jq.
class CacheFixture : public ::testing::Test {
 protected:
  CacheFixture() {
    fs::create_directories(font_);
    writeText(document_, "a document of some content\n");
    // The current document's folder is named by the MD5 of its content. The path goes in as "$0"
    // and not as part of the script text, so the shell does not interpret it; cut keeps the 32 hex
    // digits and drops the file name.
    currentKey_ = tool({"sh", "-c", "md5sum \"$0\" | cut -c1-32", document_});
  }

  // A folder under the cache root holding one sparse file of `mib` MiB.
  void makeFolder(const std::string& name, int64_t mib) {
    fs::create_directories(root_ + name);
    tool({"truncate", "-s", std::to_string(mib) + "M", root_ + name + "/blob"});
  }

  // An older folder, listed in "cache.cfg" with its size and time.
  void recordFolder(const std::string& name, int64_t mib, int64_t time) {
    // Makes the folder on disk but only collects its record in records_; nothing reaches
    // "cache.cfg" before writeRecords. Size and time are written as JSON strings, not numbers.
    makeFolder(name, mib);
    records_ += std::string(records_.empty() ? "" : ",") + "{\"dir_name\":\"" + name + "\",\"dir_size\":\"" +
                std::to_string(mib * kMiB) + "\",\"dir_access_time\":\"" + std::to_string(time) +
                "\",\"dir_can_be_delete\":false}";
  }
  // extraMembers is pasted in front of the "[config]" member, so a non-empty value must bring its
  // own trailing comma.
  void writeRecords(const std::string& extraMembers = "") {
    writeText(font_ + "cache.cfg", "{" + extraMembers + "\"[config]\":[" + records_ + "]}");
  }

  // The process count and the clock are replaced by fixed answers, so a pass does not depend on
  // the machine. One viewer is the default because that is the count at which a pass may delete.
  // The count is captured by value, so the settings stay usable after this call returns.
  CacheFolderPassSettings settings(int viewers = 1) {
    CacheFolderPassSettings s;
    s.cacheRoot = wide(root_);
    s.fontFolder = wide(font_);
    s.documentPath = wide(document_);
    s.countProcesses = [viewers](const std::u16string&) { return viewers; };
    s.nowSeconds = [] { return kNow; };
    return s;
  }

  // "name size time deletable" per record of "cache.cfg", as jq reads it.
  std::string recordsByJq() {
    return tool({"jq", "-r",
                 ".\"[config]\"[] | \"\\(.dir_name) \\(.dir_size) \\(.dir_access_time) \\(.dir_can_be_delete)\"",
                 font_ + "cache.cfg"});
  }
  // The line expected for the current document's folder. Its time is the pass's own clock and it
  // is never marked; records come out oldest first, so tests append this line last.
  std::string current(int64_t mib) {
    return currentKey_ + " " + std::to_string(mib * kMiB) + " " + std::to_string(kNow) + " false";
  }

  // dir_ has to stay the first member: the paths below are built from it, and members are
  // initialised in the order of their declaration.
  vantel::testing::TempDir dir_{"cache-test-"};
  std::string root_ = dir_.path() + "/cache/";
  std::string font_ = root_ + "font/";
  std::string document_ = dir_.path() + "/a.pdf";
  std::string currentKey_;
  std::string records_;
};

// Walks the size rule through its outcomes. In the first case 300+200+100+50 = 650 MiB is too
// much, and deleting "aaa" brings it to 350, so "bbb" stays. In the second, 800 MiB stays whole
// because only the two newest folders are left.
TEST_F(CacheFixture, SizeRuleDeletesOldestUntilUnderTheLimitAndSparesTheTwoNewest) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int64_t>> older;  // oldest first
    int64_t currentMiB;
    int viewers;
    bool batch;
    // Folders that must be missing from the disk afterwards. Those of `older` that are not named
    // here must still stand, marked ones included.
    std::vector<std::string> gone;
    // The records expected before the current folder's line, each ending in a newline, so that
    // current() can be appended directly.
    std::string file;
  };
  const std::vector<Case> cases = {
      {"650 MiB: the oldest goes",
       {{"aaa", 300}, {"bbb", 200}, {"ccc", 100}},
       50,
       1,
       false,
       {"aaa"},
       "bbb 209715200 2 false\nccc 104857600 3 false\n"},
      {"two of 400 MiB: the two newest stay", {{"aaa", 400}}, 400, 1, false, {}, "aaa 419430400 1 false\n"},
      {"one of 600 MiB", {}, 600, 1, false, {}, ""},
      {"another viewer: marked, not deleted",
       {{"aaa", 300}, {"bbb", 200}, {"ccc", 100}},
       50,
       2,
       false,
       {},
       "aaa 314572800 1 true\nbbb 209715200 2 false\nccc 104857600 3 false\n"},
      {"batch mode: marked, not deleted",
       {{"aaa", 300}, {"bbb", 200}, {"ccc", 100}},
       50,
       1,
       true,
       {},
       "aaa 314572800 1 true\nbbb 209715200 2 false\nccc 104857600 3 false\n"},
      {"no viewer of that name: not deleted",
       {{"aaa", 300}, {"bbb", 200}, {"ccc", 100}},
       50,
       0,
       false,
       {},
       "aaa 314572800 1 true\nbbb 209715200 2 false\nccc 104857600 3 false\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The font folder lies inside the root and goes with it, so it is made again at once. records_
    // must be emptied too, or the records of the case before would be written again.
    fs::remove_all(root_);
    fs::create_directories(font_);
    records_.clear();
    int64_t time = 1;
    for (const auto& [name, mib] : c.older) recordFolder(name, mib, time++);
    writeRecords();
    // The current folder is made without a record; the pass itself has to measure it and add it to
    // the list.
    makeFolder(currentKey_, c.currentMiB);
    auto s = settings(c.viewers);
    s.batchMode = c.batch;
    CheckCacheFolders(s);
    for (const auto& name : c.gone) EXPECT_FALSE(fs::exists(root_ + name)) << name;
    for (const auto& [name, mib] : c.older) {
      if (std::find(c.gone.begin(), c.gone.end(), name) == c.gone.end()) {
        EXPECT_TRUE(fs::exists(root_ + name)) << name;
      }
    }
    EXPECT_EQ(recordsByJq(), c.file + current(c.currentMiB));
  }
}

// 24 recorded folders and the current one make 25, so the five oldest, f100 to f104, go and 20
// stay. At 1 MiB each they total 25 MiB, well below the 350 MiB that the size rule leaves alone,
// so only the count decides.
TEST_F(CacheFixture, CountRuleKeepsTheNewestTwenty) {
  for (int i = 0; i < 24; ++i) recordFolder("f" + std::to_string(100 + i), 1, 1000 + i);
  writeRecords();
  makeFolder(currentKey_, 1);
  const auto kept = CheckCacheFolders(settings());
  ASSERT_EQ(kept.size(), 20u);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(fs::exists(root_ + "f" + std::to_string(100 + i))) << i;
  for (int i = 5; i < 24; ++i) EXPECT_TRUE(fs::exists(root_ + "f" + std::to_string(100 + i))) << i;
  // The returned list runs from oldest to newest: f105 is the first survivor and the current
  // folder comes last.
  EXPECT_EQ(kept.front().dir_name, "f105");
  EXPECT_EQ(kept.back().dir_name, currentKey_);
}

TEST_F(CacheFixture, MarksLeftByAPassThatCouldNotDeleteAreActedOnLater) {
  for (int i = 0; i < 24; ++i) recordFolder("f" + std::to_string(100 + i), 1, 1000 + i);
  writeRecords();
  makeFolder(currentKey_, 1);
  // With two viewers the five surplus folders are only marked and their records kept. The second
  // pass, with one viewer, deletes them and drops their records, which leaves 20.
  CheckCacheFolders(settings(2));
  EXPECT_EQ(tool({"jq", "[.\"[config]\"[] | select(.dir_can_be_delete)] | length", font_ + "cache.cfg"}), "5");
  EXPECT_TRUE(fs::exists(root_ + "f100"));
  CheckCacheFolders(settings(1));
  EXPECT_FALSE(fs::exists(root_ + "f100"));
  EXPECT_EQ(tool({"jq", ".\"[config]\" | length", font_ + "cache.cfg"}), "20");
}

TEST_F(CacheFixture, FontFoldersUnrecordedAndVanishedFoldersAreLeftOut) {
  recordFolder("font", 1, 1);  // a record for the font folder never counts
  makeFolder("FONT", 1);
  recordFolder("gone", 1, 2);
  // recordFolder also makes the folder, so it is removed again here to leave a record without a
  // folder.
  fs::remove_all(root_ + "gone");
  makeFolder("unrecorded", 1);
  writeText(root_ + "loose-file", "x");
  writeRecords();
  makeFolder(currentKey_, 2);
  CheckCacheFolders(settings());
  // Only the current folder stays on record. Leaving a folder out of the list is not deleting it:
  // the unrecorded folder and "FONT" must still be on the disk.
  EXPECT_EQ(recordsByJq(), current(2));
  EXPECT_TRUE(fs::exists(root_ + "unrecorded"));
  EXPECT_TRUE(fs::exists(root_ + "FONT"));
}

// Names are turned to lower case when records are loaded, so deleting by the loaded name would
// miss this folder on a file system that tells case apart. At 650 MiB in all, the oldest folder
// has to go.
TEST_F(CacheFixture, FoldersAreDeletedByTheirNameOnDisk) {
  recordFolder("OLDCAPS", 300, 1);  // recorded in lower case, stands in capitals
  recordFolder("bbb", 200, 2);
  recordFolder("ccc", 100, 3);
  writeRecords();
  makeFolder(currentKey_, 50);
  CheckCacheFolders(settings());
  EXPECT_FALSE(fs::exists(root_ + "OLDCAPS"));
  EXPECT_EQ(recordsByJq(), "bbb 209715200 2 false\nccc 104857600 3 false\n" + current(50));
}

TEST_F(CacheFixture, OtherMembersSurviveAndSpoiltFilesStartAfresh) {
  // Members other than "[config]" must come through the rewriting of the file unchanged, nested
  // values included.
  writeRecords("\"keep\":{\"a\":[1,2]},\"n\":7,");
  makeFolder(currentKey_, 1);
  CheckCacheFolders(settings());
  EXPECT_EQ(tool({"jq", "-c", "[.keep, .n]", font_ + "cache.cfg"}), "[{\"a\":[1,2]},7]");
  EXPECT_EQ(recordsByJq(), current(1));

  // Most of these are valid JSON of the wrong shape. Loading refuses them, and the next pass
  // writes a file with "[config]" alone, so the "x" beside a bad "[config]" is lost as well.
  for (const char* spoilt :
       {"[1,2,3]", "{\"[config]\":{\"a\":1},\"x\":1}", "{\"[config]\":\"text\"}", "not json", "\"s\"", ""}) {
    SCOPED_TRACE(spoilt);
    writeText(font_ + "cache.cfg", spoilt);
    std::unordered_map<std::string, CacheDirRecord> records;
    EXPECT_FALSE(LoadCacheRecords(wide(font_), records));
    CheckCacheFolders(settings());
    EXPECT_EQ(tool({"jq", "-c", "keys", font_ + "cache.cfg"}), "[\"[config]\"]");
    EXPECT_EQ(recordsByJq(), current(1));
  }
}

// Bad fields are mended where possible and entries without a usable name are skipped, which leaves
// two of the six. "ABC" and "abc" are the same key and the first one wins, so the size is 12 and
// not 99.
TEST_F(CacheFixture, RecordsReadLeniently) {
  writeText(font_ + "cache.cfg",
            "{\"[config]\":[{\"dir_name\":\"ABC\",\"dir_size\":\"12\",\"dir_access_time\":\"x\"},"
            "{\"dir_name\":\"abc\",\"dir_size\":\"99\"},"
            "{\"dir_name\":\"\"},{\"dir_name\":5},7,"
            "{\"dir_name\":\"neg\",\"dir_size\":\"-40abc\",\"dir_access_time\":\"99999999999999999999\","
            "\"dir_can_be_delete\":true}]}");
  std::unordered_map<std::string, CacheDirRecord> records;
  ASSERT_TRUE(LoadCacheRecords(wide(font_), records));
  ASSERT_EQ(records.size(), 2u);
  const auto& abc = records.at("abc");
  EXPECT_EQ(abc.dir_name, "abc");
  EXPECT_EQ(abc.dir_size, 12);
  EXPECT_EQ(abc.dir_access_time, 0);
  EXPECT_FALSE(abc.dir_can_be_delete);
  // Numbers are read from the front of the text: "-40abc" gives -40, while "x" above gives 0. A
  // time too large for 64 bits is held at INT64_MAX.
  const auto& neg = records.at("neg");
  EXPECT_EQ(neg.dir_size, -40);
  EXPECT_EQ(neg.dir_access_time, INT64_MAX);
  EXPECT_TRUE(neg.dir_can_be_delete);
}

// The settings files are read within a bound whatever their kind: /dev/zero
// in their place (once read without end, the viewer's memory growing until it
// was ended) reads as a spoilt file and the pass writes a fresh one; a
// regular file is read up to the bound and no further.
TEST_F(CacheFixture, SettingsFilesAreReadWithinTheirBound) {
  fs::create_symlink("/dev/zero", font_ + "cache.cfg");
  fs::create_symlink("/dev/zero", font_ + "pagrin.cfg");
  std::unordered_map<std::string, CacheDirRecord> records;
  EXPECT_FALSE(LoadCacheRecords(wide(font_), records));
  EXPECT_FALSE(ReadWindowGeometry(wide(font_)).valid);
  makeFolder(currentKey_, 1);
  CheckCacheFolders(settings());
  // jq can only finish here if the pass has put a regular file in place of the link; read through
  // the link, /dev/zero would never end.
  EXPECT_EQ(recordsByJq(), current(1));

  // The link has to go first, since writing to the path would follow it into /dev/zero.
  fs::remove(font_ + "pagrin.cfg");
  const std::string geometry = R"({"l":10,"t":20,"w":780,"h":600})";
  for (const size_t size : {kMaxJsonFileBytes, kMaxJsonFileBytes + 1}) {
    std::string text = geometry;
    // Trailing spaces keep the JSON valid, so size alone decides: a file of exactly
    // kMaxJsonFileBytes is read, one byte more is refused.
    text.resize(size, ' ');
    writeText(font_ + "pagrin.cfg", text);
    EXPECT_EQ(ReadWindowGeometry(wide(font_)).valid, size == kMaxJsonFileBytes) << size;
  }
}

// Without a readable document there is no content to name its folder by, so the pass just keeps
// the older record.
TEST_F(CacheFixture, UnreadableDocumentRecordsNothingForIt) {
  recordFolder("aaa", 1, 1);
  writeRecords();
  auto s = settings();
  s.documentPath = wide(dir_.path() + "/missing.pdf");
  CheckCacheFolders(s);
  EXPECT_EQ(recordsByJq(), "aaa 1048576 1 false");
}

// The pass still returns the current folder's record, but it must not create the missing font
// folder in order to save it.
TEST_F(CacheFixture, WithoutAFontFolderNothingIsWrittenAndNothingBreaks) {
  fs::remove_all(font_);
  makeFolder(currentKey_, 1);
  const auto kept = CheckCacheFolders(settings());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_FALSE(fs::exists(font_));
}

// Viewers counted in the real process table: copies of sleep(1) stand for
// them. The name is this test's own so that viewers run by other tests on the
// machine do not count.
TEST_F(CacheFixture, DeletesOnlyWhileExactlyOneViewerRuns) {
  const std::string name = "VantelPagrin" + std::to_string(::getpid());
  const std::string copy = dir_.file(name);
  fs::copy_file("/usr/bin/sleep", copy);
  fs::permissions(copy, fs::perms::owner_all);
  // Each pass may delete "aaa" and rewrites the records, so the same 650 MiB cache is built anew
  // before each of them.
  auto prepare = [&] {
    fs::remove_all(root_);
    fs::create_directories(font_);
    records_.clear();
    recordFolder("aaa", 300, 1);
    recordFolder("bbb", 200, 2);
    recordFolder("ccc", 100, 3);
    writeRecords();
    makeFolder(currentKey_, 50);
  };
  auto pass = [&] {
    auto s = settings();
    // Without a replacement function the pass counts real processes. The setting carries ".exe"
    // although the running copy's name does not, and the two must still match.
    s.countProcesses = nullptr;
    s.viewerExecutable = wide(name + ".exe");
    CheckCacheFolders(s);
    return fs::exists(root_ + "aaa");
  };
  prepare();
  EXPECT_TRUE(pass()) << "no viewer by that name";
  vantel::testing::ChildProcess first({copy, "600"});
  prepare();
  EXPECT_FALSE(pass()) << "one viewer: this one";
  vantel::testing::ChildProcess second({copy, "600"});
  prepare();
  EXPECT_TRUE(pass()) << "a second viewer";
  EXPECT_EQ(tool({"jq", "-r", ".\"[config]\"[0].dir_can_be_delete", font_ + "cache.cfg"}), "true");
}

// Requests made while a pass is waiting or running may be merged, so five requests give between
// one and five passes. The first one deletes f100 to f104; later ones find 20 folders and keep
// them.
TEST_F(CacheFixture, PassesRunOffTheCallersThreadOneAtATime) {
  for (int i = 0; i < 24; ++i) recordFolder("f" + std::to_string(100 + i), 1, 1000 + i);
  writeRecords();
  makeFolder(currentKey_, 1);
  std::mutex mutex;
  std::vector<size_t> passes;
  {
    CacheCheckThread thread;
    // Set before the first request. It is called on the worker's thread, so the mutex guards
    // `passes`; both are declared outside the block and so outlive the thread object.
    thread.onPassDone = [&](const std::vector<CacheDirRecord>& kept) {
      std::lock_guard<std::mutex> hold(mutex);
      passes.push_back(kept.size());
    };
    for (int i = 0; i < 5; ++i) thread.Request(settings());
    thread.WaitIdle();
  }
  ASSERT_FALSE(passes.empty());
  EXPECT_LE(passes.size(), 5u);
  for (size_t kept : passes) EXPECT_EQ(kept, 20u);
  EXPECT_FALSE(fs::exists(root_ + "f104"));
}

TEST(WindowGeometryFile, ReadsOnlySoundGeometry) {
  vantel::testing::TempDir dir("geometry-test-");
  const std::u16string folder = wide(dir.path() + "/");
  struct Case {
    const char* text;
    bool valid;
    int32_t x, y, w, h;
  };
  // The left and top may be negative, but nothing may exceed 100000, and width and height must be
  // at least 1. All four must be whole numbers. 4294967296 is 2^32, which would pass as 0 if it
  // were cut to 32 bits before the check. A refused file leaves all fields 0.
  const Case cases[] = {
      {R"({"l":10,"t":20,"w":780,"h":600})", true, 10, 20, 780, 600},
      {R"({"l":-1200,"t":-5,"w":1,"h":1})", true, -1200, -5, 1, 1},
      {R"({"l":100000,"t":100000,"w":100000,"h":100000})", true, 100000, 100000, 100000, 100000},
      {R"({"l":10,"t":20,"w":0,"h":600})", false, 0, 0, 0, 0},
      {R"({"l":100001,"t":20,"w":780,"h":600})", false, 0, 0, 0, 0},
      {R"({"l":10,"t":20,"w":780,"h":-3})", false, 0, 0, 0, 0},
      {R"({"l":10,"t":20,"w":780})", false, 0, 0, 0, 0},
      {R"({"l":10.5,"t":20,"w":780,"h":600})", false, 0, 0, 0, 0},
      {R"({"l":"10","t":20,"w":780,"h":600})", false, 0, 0, 0, 0},
      {R"({"l":4294967296,"t":20,"w":780,"h":600})", false, 0, 0, 0, 0},
      {R"([10,20,780,600])", false, 0, 0, 0, 0},
      {"garbage", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeText(dir.file("pagrin.cfg"), c.text);
    const WindowGeometry g = ReadWindowGeometry(folder);
    EXPECT_EQ(g.valid, c.valid);
    EXPECT_EQ(g.x, c.x);
    EXPECT_EQ(g.y, c.y);
    EXPECT_EQ(g.width, c.w);
    EXPECT_EQ(g.height, c.h);
  }
  fs::remove(dir.file("pagrin.cfg"));
  EXPECT_FALSE(ReadWindowGeometry(folder).valid);
  EXPECT_FALSE(ReadWindowGeometry(u"").valid);

  // The written file is checked by jq as well as by the reader, so a mistake shared by writer and
  // reader would still show.
  WriteWindowGeometry(-1200, 40, 800, 700, folder);
  EXPECT_EQ(tool({"jq", "-c", "[.l,.t,.w,.h]", dir.file("pagrin.cfg")}), "[-1200,40,800,700]");
  const WindowGeometry back = ReadWindowGeometry(folder);
  EXPECT_TRUE(back.valid);
  EXPECT_EQ(back.x, -1200);
  WriteWindowGeometry(1, 2, 3, 4, wide(dir.path() + "/missing/"));  // ignored
  EXPECT_FALSE(fs::exists(dir.path() + "/missing"));
}

}  // namespace
}  // namespace docviewer
