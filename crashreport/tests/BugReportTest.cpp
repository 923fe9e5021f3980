// In-process tests of the crash reporter: the block as the reporter reads it,
// the setters, the handlers' installation and the crash path's parts that run
// without crashing.
#include "crashreport/BugReportInfoLayout.h"
#include "crashreport/CrashPath.h"
#include "crashreport/CrashState.h"
#include "crashreport/ExtraMemoryList.h"
#include "crashreport/HnBugReport.h"
#include "crashreport/ModuleCheck.h"
#include "crashreport/ReleaseMonitor.h"
#include "crashreport/ReporterLaunch.h"

#include "support/TextConv.h"
#include "platform/registry/Registry.h"
#include "support/testing/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

// Both functions live in the library libcrashreport_test_module.so, not in the test program: one
// is code to be patched, the other a callback whose address must resolve to a module.
extern "C" int crashreport_test_patch_target(int x);
extern "C" int crashreport_test_dump_callback(void*, const char*, const char*, const char16_t*, const char16_t*,
                                              void**, uint32_t*, void*);

namespace {

namespace L = HnBugReport::layout;
using HnBugReport::detail::getU32;
using HnBugReport::detail::getU64;

// The callback value -1 names no function. The block keeps it as offset 1, which differs from the
// 0 of a callback that is not stored.
const auto kNoCallback = reinterpret_cast<HnBugReport::DumpCallback>(static_cast<uintptr_t>(-1));

const unsigned char* block() { return reinterpret_cast<const unsigned char*>(HnBugReport::GetBugReportInfo()); }

// Puts the value together byte by byte, low byte first, so any offset works whatever its
// alignment: the bytes 34 12 give 0x1234.
uint16_t u16At(const unsigned char* b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Reads up to the zero unit and knows no other bound, so the offset must be that of a terminated
// string.
std::u16string stringAt(const unsigned char* b, size_t offset) {
  std::u16string s;
  for (size_t at = offset; u16At(b, at) != 0; at += 2) s.push_back(static_cast<char16_t>(u16At(b, at)));
  return s;
}

std::string executablePath() { return std::filesystem::canonical("/proc/self/exe").string(); }

struct Range {
  uint64_t address;
  uint32_t size;
  bool operator==(const Range&) const = default;
};

// Follows the list address stored in the block, which must exist. The list has its capacity at
// offset 0 and its count at 4; an entry has the address at 0 and the size at 8. The two block
// layouts keep the list address in different fields, hence the parameter. A null address gives an
// empty result.
std::vector<Range> extraRanges(size_t listField = L::kExtraMemoryList) {
  std::vector<Range> out;
  const auto* list = reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(getU64(block(), listField)));
  if (!list) return out;
  for (uint32_t i = 0; i < getU32(list, 4); ++i) {
    const unsigned char* e = list + L::kListHeaderSize + i * L::kListEntrySize;
    out.push_back({getU64(e, 0), getU32(e, 8)});
  }
  return out;
}

void initCurrent() {
  HnBugReport::InitBugReportEx(u"VantelFiles", u"\u6587\u6863", u"/opt/vantel/VantelPagrin", u"", 6, 7, 8, 1, 1,
                               2052, 0, kNoCallback, 0);
}

class CrashReportApi : public ::testing::Test {
 protected:
  // The block belongs to the process, not to the fixture. If it stayed, the next test's
  // initialisation would be ignored and that test would look at old values.
  void TearDown() override {
    HnBugReport::UninitBugReport();
    HnBugReport::pfPreBugReport = nullptr;
  }
};

// The five strings follow the fixed part without gaps, each with a two-byte terminator.
// "VantelFiles" has 11 units and takes (11 + 1) * 2 = 24 bytes, so the second string starts at
// kFixedSize + 24. The fifth string is the program's own path, which the caller does not pass.
TEST_F(CrashReportApi, CurrentBlockLayout) {
  HnBugReport::InitBugReportEx(u"VantelFiles", u"\u6587\u6863\u67E5\u770B", u"/opt/v/VantelPagrin", u"extra", 0x1234,
                               0xBEEF, 0xDEADBEEF, 5, 0, 2052, 0xCAFE, kNoCallback, -7);
  const unsigned char* b = block();
  ASSERT_NE(b, nullptr);
  const std::u16string exe = support::utf8ToUtf16(executablePath());
  const std::u16string strings[] = {u"VantelFiles", u"\u6587\u6863\u67E5\u770B", u"/opt/v/VantelPagrin", u"extra", exe};
  size_t expectedSize = L::kFixedSize;
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(getU32(b, L::kStringOffsets + 4 * i), expectedSize) << i;
    EXPECT_EQ(stringAt(b, expectedSize), strings[i]) << i;
    expectedSize += (strings[i].size() + 1) * 2;
  }
  EXPECT_EQ(getU32(b, L::kTotalSize), expectedSize);
  EXPECT_EQ(getU32(b, L::kReportFlags), 0u);
  EXPECT_EQ(getU32(b, L::kProcessId), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(getU32(b, L::kInitThreadId), static_cast<uint32_t>(gettid()));
  EXPECT_EQ(getU32(b, L::kCrashThreadId), 0u);
  EXPECT_EQ(getU64(b, L::kLoaderDebugAddress), reinterpret_cast<uintptr_t>(&_r_debug));
  EXPECT_EQ(getU32(b, L::kLanguageId), 2052u);
  EXPECT_EQ(getU32(b, L::kEleventhValue), 0xCAFEu);
  EXPECT_EQ(u16At(b, L::kVersion1), 0x1234);
  EXPECT_EQ(u16At(b, L::kVersion2), 0xBEEF);
  EXPECT_EQ(getU32(b, L::kVersion3), 0xDEADBEEFu);
  EXPECT_EQ(b[L::kFlagA], 1);  // any non-zero flag is stored as 1
  EXPECT_EQ(b[L::kFlagB], 0);
  EXPECT_EQ(static_cast<int32_t>(getU32(b, L::kLastValue)), -7);
  EXPECT_EQ(getU64(b, L::kDumpCallbackOffset), 1u);  // the value -1
  EXPECT_EQ(getU64(b, L::kExtraMemoryList), 0u);
  for (size_t i = 0; i < L::kReservedSize; ++i) ASSERT_EQ(b[L::kReserved + i], 0) << i;
}

TEST_F(CrashReportApi, OlderBlockLayout) {
  // The player host's five strings: the fourth is the reporter's folder.
  HnBugReport::InitBugReport(u"VantelPlayer", u"Player", u"/opt/v/VantelPlayer", u"/opt/reporter-folder", u"fifth",
                             61, 2, 3, 1, 1, 2052, 0, kNoCallback);
  const unsigned char* b = block();
  ASSERT_NE(b, nullptr);
  // The folder is left out, so the fifth argument moves up to the fourth place and the program's
  // path follows it.
  const std::u16string strings[] = {u"VantelPlayer", u"Player", u"/opt/v/VantelPlayer", u"fifth",
                                    support::utf8ToUtf16(executablePath())};
  size_t expectedSize = L::kOlderFixedSize;
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(getU32(b, L::kStringOffsets + 4 * i), expectedSize) << i;
    EXPECT_EQ(stringAt(b, expectedSize), strings[i]) << i;
    expectedSize += (strings[i].size() + 1) * 2;
  }
  EXPECT_EQ(getU32(b, L::kTotalSize), expectedSize);
  EXPECT_EQ(u16At(b, L::kVersion1), 61);
  EXPECT_EQ(getU32(b, L::kLastValue), 0u);  // InitBugReport passes 0
  // The folder picks the reporter and is stored nowhere in the block.
  EXPECT_STREQ(HnBugReport::detail::processState().reporterPath, "/opt/reporter-folder/HnBugReport");
  const std::u16string folder = u"/opt/reporter-folder";
  const std::u16string all(reinterpret_cast<const char16_t*>(b), expectedSize / 2);
  EXPECT_EQ(all.find(folder), std::u16string::npos);
  // No display text in this version: its place holds the list address.
  EXPECT_EQ(HnBugReport::SetExtDisplayText("text"), 0);
  ASSERT_EQ(HnBugReport::AddExtraMem(uint64_t{0x1000}, 16u), 1);
  EXPECT_EQ(extraRanges(L::kOlderExtraMemoryList), (std::vector<Range>{{0x1000, 16}}));
  // The first string begins right behind the fixed part. Finding it whole shows that neither the
  // refused display text nor the list address ran over into it.
  EXPECT_EQ(stringAt(b, L::kOlderFixedSize), u"VantelPlayer");
}

// A relative folder is not used, since it would depend on the current directory at the time of the
// crash. The path falls back to the program's own folder.
TEST_F(CrashReportApi, OlderVersionWithARelativeFolderUsesTheReporterBesideTheProgram) {
  HnBugReport::InitBugReport(u"VantelPlayer", u"Player", u"p", u"relative/folder", u"", 1, 2, 3, 1, 1, 2052, 0,
                             kNoCallback);
  const std::string beside = std::filesystem::path(executablePath()).parent_path().string() + "/HnBugReport";
  EXPECT_EQ(std::string(HnBugReport::detail::processState().reporterPath), beside);
}

TEST_F(CrashReportApi, SecondInitChangesNothing) {
  initCurrent();
  const unsigned char* first = block();
  // The bytes are copied because a second initialisation could change them in place, which
  // comparing the pointers alone would not show.
  const std::vector<unsigned char> before(first, first + getU32(first, L::kTotalSize));
  HnBugReport::InitBugReportEx(u"Other", u"x", u"y", u"z", 9, 9, 9, 0, 0, 1033, 5, nullptr, 3);
  // Both entry points are tried, since either one must leave a block alone that the other has
  // made.
  HnBugReport::InitBugReport(u"Other", u"x", u"y", u"folder", u"z", 9, 9, 9, 0, 0, 1033, 5, nullptr);
  ASSERT_EQ(block(), first);
  EXPECT_EQ(std::vector<unsigned char>(first, first + before.size()), before);
}

TEST_F(CrashReportApi, CallsWithoutBlockDoNothing) {
  struct sigaction before {};
  sigaction(SIGSEGV, nullptr, &before);
  HnBugReport::UninitBugReport();  // never initialised: nothing to undo
  HnBugReport::ValidateBugReport();
  HnBugReport::SetBugReportUin(5, 0);
  EXPECT_EQ(HnBugReport::GetBugReportInfo(), nullptr);
  EXPECT_EQ(HnBugReport::SetBugReportFlag(4), 0);
  EXPECT_EQ(HnBugReport::GetBugReportFlag(), 0u);
  EXPECT_EQ(HnBugReport::AddExtraMem(uint64_t{1}, 1u), 0);
  EXPECT_EQ(HnBugReport::SetExtDisplayText("x"), 0);
  struct sigaction after {};
  // The handler is compared with the one found at the start: ValidateBugReport and SetBugReportUin
  // install handlers when there is a block, and must not do so here.
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_sigaction, before.sa_sigaction) << "no handler is installed without a block";
}

// Reports asked for before initialisation return at once, also when several
// threads ask at the same time (none may wait at the crash lock for another).
TEST_F(CrashReportApi, ReportsWithoutBlockNeverWaitForEachOther) {
  auto report = [] {
    // ASSERT_EQ returns only from the lambda, so a failure ends this thread's loop and the test
    // still joins both threads. The many rounds make it likely that the two threads' calls
    // overlap.
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(HnBugReport::DoBugReport(nullptr, u"no block"), 0);
  };
  std::thread a(report);
  std::thread b(report);
  a.join();
  b.join();
  // Both threads have ended, so a count other than 0 would mean that a call returned without
  // taking itself off the waiters.
  EXPECT_EQ(HnBugReport::detail::crashLockWaiters(), 0);
}

TEST_F(CrashReportApi, SettersWriteTheirFields) {
  initCurrent();
  EXPECT_EQ(HnBugReport::SetBugReportFlag(0x14), 1);
  EXPECT_EQ(HnBugReport::GetBugReportFlag(), 0x14u);
  HnBugReport::SetBugReportUin(123456, 0);
  EXPECT_EQ(getU32(block(), L::kUserId), 123456u);

  // Display text: at most 259 bytes, never half a UTF-8 character.
  EXPECT_EQ(HnBugReport::SetExtDisplayText(std::string(300, 'a').c_str()), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block() + L::kDisplayText)), std::string(259, 'a'));
  const std::string wide = std::string(258, 'b') + "\xE5\xB4\xA9";  // a 3-byte character across the cut
  // The text is 258 + 3 = 261 bytes long. A plain cut at 259 would keep the first byte of the last
  // character, so the whole character goes and 258 bytes stay.
  EXPECT_EQ(HnBugReport::SetExtDisplayText(wide.c_str()), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block() + L::kDisplayText)), std::string(258, 'b'));
  // A short text after a long one shows that the new text is terminated and nothing of the old one
  // is read behind it.
  EXPECT_EQ(HnBugReport::SetExtDisplayText("short"), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block() + L::kDisplayText)), "short");

  HnBugReport::SetCustomFiltFunc(nullptr);
  EXPECT_EQ(HnBugReport::GetCustomFiltFunc(), nullptr);
}

TEST_F(CrashReportApi, ReporterPath) {
  initCurrent();
  const std::string beside = std::filesystem::path(executablePath()).parent_path().string() + "/HnBugReport";
  EXPECT_EQ(std::string(HnBugReport::detail::processState().reporterPath), beside);
  // One slash and 258 letters make 259 units, the longest path accepted; one more is refused.
  const std::u16string ok = u"/" + std::u16string(258, u'r');
  const std::u16string tooLong = u"/" + std::u16string(259, u'r');
  // A low surrogate on its own has no UTF-8 form, so such a path cannot be converted.
  const std::u16string lone(1, static_cast<char16_t>(0xDC00));
  EXPECT_EQ(HnBugReport::SetBugReportPath(nullptr), 0);
  EXPECT_EQ(HnBugReport::SetBugReportPath(u""), 0);
  EXPECT_EQ(HnBugReport::SetBugReportPath(tooLong.c_str()), 0);
  EXPECT_EQ(HnBugReport::SetBugReportPath(lone.c_str()), 0);
  EXPECT_EQ(HnBugReport::SetBugReportPath(u"HnBugReport"), 0);  // relative: never looked up
  EXPECT_EQ(HnBugReport::SetBugReportPath(u"./bin/HnBugReport"), 0);
  // The refused calls must leave the earlier path in place, or a crash would find no reporter to
  // start.
  EXPECT_EQ(std::string(HnBugReport::detail::processState().reporterPath), beside);
  EXPECT_EQ(HnBugReport::SetBugReportPath(ok.c_str()), 1);
  EXPECT_EQ(std::string(HnBugReport::detail::processState().reporterPath), "/" + std::string(258, 'r'));
}

TEST_F(CrashReportApi, ExtraMemoryListGrowsByDoubling) {
  initCurrent();
  static unsigned char data[8];
  // Each range gets its own address and size, so a lost or swapped entry shows: entry 1022 must be
  // {1022 << 12, 1022}. The first one, address 0 with size 0, is accepted like the others.
  for (uint32_t i = 0; i < L::kListFirstCapacity; ++i) ASSERT_EQ(HnBugReport::AddExtraMem(uint64_t{i} << 12, i), 1);
  const auto* list = reinterpret_cast<const unsigned char*>(getU64(block(), L::kExtraMemoryList));
  EXPECT_EQ(getU32(list, 0), 1023u);
  EXPECT_EQ(getU32(list, 4), 1023u);
  ASSERT_EQ(HnBugReport::AddExtraMem(data, sizeof data), 1);  // the 1,024th range
  // The address is read from the block again because growing may put the list elsewhere. The
  // capacity goes from 1023 to 2 * 1023 = 2046, and the old entries must have come along.
  list = reinterpret_cast<const unsigned char*>(getU64(block(), L::kExtraMemoryList));
  EXPECT_EQ(getU32(list, 0), 2046u);
  EXPECT_EQ(getU32(list, 4), 1024u);
  const auto ranges = extraRanges();
  ASSERT_EQ(ranges.size(), 1024u);
  EXPECT_EQ(ranges[0], (Range{0, 0}));
  EXPECT_EQ(ranges[1022], (Range{uint64_t{1022} << 12, 1022}));
  EXPECT_EQ(ranges[1023], (Range{reinterpret_cast<uintptr_t>(data), 8}));
}

// The extension block is created once; its text is cut at 512 bytes and never
// in the middle of a surrogate pair.
TEST_F(CrashReportApi, ExtensionBlockIsCreatedOnce) {
  // The 255 letters take 510 bytes, so byte 512 falls right after the first half of the pair. The
  // pair is dropped whole and 510 bytes of text remain.
  std::u16string text(255, u'x');
  text += u"\U0001F600";  // units 256 and 257: the pair would straddle the cut
  text += u"tail";
  // This works without an initialised block. The first call must return 1, so no earlier test in
  // the same process may have left an extension block behind.
  ASSERT_EQ(HnBugReport::SetExtInfo(7, 8, text.c_str()), 1);
  const unsigned char* ext = HnBugReport::detail::processState().extBlock.load();
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(getU32(ext, 0), L::kExtHeaderSize + 255 * 2 + 4);
  EXPECT_EQ(getU32(ext, 4), 7u);
  EXPECT_EQ(getU32(ext, 8), 8u);
  EXPECT_EQ(stringAt(ext, L::kExtHeaderSize), std::u16string(255, u'x'));
  EXPECT_EQ(HnBugReport::SetExtInfo(1, 2, u"second"), 0);
  EXPECT_EQ(HnBugReport::detail::processState().extBlock.load(), ext);
  EXPECT_EQ(getU32(ext, 4), 7u);
}

void handlerA(int) {}
void handlerB(int) {}

// Recognises the reporter's handlers by their flags, not by address. handlerA and handlerB are
// installed with no flags, so they can never pass for them.
bool oursInstalled(int sig) {
  struct sigaction current {};
  sigaction(sig, nullptr, &current);
  return (current.sa_flags & SA_SIGINFO) && (current.sa_flags & SA_ONSTACK);
}

TEST_F(CrashReportApi, ValidateReinstallsAndUninitRestores) {
  struct sigaction saved[2] {};
  const int sigs[] = {SIGSEGV, SIGABRT};
  for (int i = 0; i < 2; ++i) {
    struct sigaction a {};
    a.sa_handler = handlerA;
    // handlerA goes in before initialisation so that uninitialising has a known handler to bring
    // back. What the process had before is saved for the end of the test.
    sigaction(sigs[i], &a, &saved[i]);
  }
  initCurrent();
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) EXPECT_TRUE(oursInstalled(sig)) << sig;

  // Someone replaces a handler; validation takes the place back.
  struct sigaction b {};
  b.sa_handler = handlerB;
  sigaction(SIGSEGV, &b, nullptr);
  EXPECT_FALSE(oursInstalled(SIGSEGV));
  HnBugReport::ValidateBugReport();
  EXPECT_TRUE(oursInstalled(SIGSEGV));
  sigaction(SIGSEGV, &b, nullptr);
  HnBugReport::SetBugReportUin(1, 0);  // validates too
  EXPECT_TRUE(oursInstalled(SIGSEGV));

  // Uninit puts back what was there before the first installation.
  HnBugReport::UninitBugReport();
  for (int i = 0; i < 2; ++i) {
    struct sigaction current {};
    sigaction(sigs[i], nullptr, &current);
    // It must be handlerA: handlerB came later and was only replaced, never remembered as the
    // state to restore. TearDown uninitialises a second time, which does nothing without a block.
    EXPECT_EQ(current.sa_handler, &handlerA) << sigs[i];
    sigaction(sigs[i], &saved[i], nullptr);
  }
}

// Asks for the calling thread only, as each thread has its own alternate stack. One smaller than
// 64 KiB does not count.
bool hasAltStack() {
  stack_t current{};
  sigaltstack(nullptr, &current);
  return !(current.ss_flags & SS_DISABLE) && current.ss_size >= 64 * 1024;
}

TEST_F(CrashReportApi, ThreadsGetAnAlternateStackByValidating) {
  initCurrent();
  EXPECT_TRUE(hasAltStack());
  // The start values are the opposite of what is expected, so a thread that never ran its checks
  // would fail the test.
  bool before = true;
  bool after = false;
  std::thread([&] {
    before = hasAltStack();
    HnBugReport::ValidateBugReport();
    after = hasAltStack();
  }).join();
#if !defined(VANTEL_SANITIZE)
  EXPECT_FALSE(before);  // (the sanitizer gives threads stacks of its own)
#endif
  EXPECT_TRUE(after);
}

TEST_F(CrashReportApi, SelfExceptionCodesOutsideTheirRangeDoNothing) {
  initCurrent();
  for (uint32_t code : {0xC0000005u, 0xF0000000u, 0xD0000000u, 0u}) {
    HnBugReport::RaiseSelfFatalException(static_cast<HnBugReport::SelfException>(code));
  }
  // The id is still 0, as right after initialisation, so none of the codes began a report.
  EXPECT_EQ(getU32(block(), L::kCrashThreadId), 0u);
}

TEST_F(CrashReportApi, DumpCallbackInALibraryIsStoredAsModuleAndOffset) {
  HnBugReport::InitBugReportEx(u"p", u"d", u"e", u"", 1, 2, 3, 1, 1, 2052, 0,
                               reinterpret_cast<HnBugReport::DumpCallback>(&crashreport_test_dump_callback), 0);
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&crashreport_test_dump_callback), &info), 0);
  // The offset is the function's address minus the library's load address: 0x7120 in a library
  // loaded at 0x7000 gives 0x120. Together with the module path it names the function wherever the
  // library is loaded in another process.
  EXPECT_EQ(getU64(block(), L::kDumpCallbackOffset),
            reinterpret_cast<uintptr_t>(&crashreport_test_dump_callback) - reinterpret_cast<uintptr_t>(info.dli_fbase));
  const std::u16string path = stringAt(block(), L::kDumpCallbackModulePath);
  EXPECT_EQ(std::filesystem::path(support::utf16ToUtf8(path)).filename(), "libcrashreport_test_module.so");
  // Compared in canonical form, because the loader may give the name as a relative path or through
  // a link.
  EXPECT_EQ(std::filesystem::canonical(support::utf16ToUtf8(path)), std::filesystem::canonical(info.dli_fname));
}

TEST_F(CrashReportApi, CallbackInsideTheProgramIsNotStored) {
  // The plus sign turns the captureless lambda into a plain function pointer. Its code lies in the
  // program itself, so the block keeps offset 0 and an empty module path.
  auto inProgram = +[](HnBugReport::tagBugReportInfo*, const char*, const char*, const char16_t*, const char16_t*,
                       void**, uint32_t*, void*) { return 0; };
  HnBugReport::InitBugReportEx(u"p", u"d", u"e", u"", 1, 2, 3, 1, 1, 2052, 0, inProgram, 0);
  EXPECT_EQ(getU64(block(), L::kDumpCallbackOffset), 0u);
  EXPECT_EQ(u16At(block(), L::kDumpCallbackModulePath), 0);
}

// The module check finds exactly the bytes patched into a library's code,
// nothing in unpatched modules, and skips ignored modules.
TEST_F(CrashReportApi, ModuleCheckFindsPatchedCode) {
  initCurrent();
  // The check adds its finds to the crash path's list, so the list is frozen first. From then on
  // AddExtraMem is refused, as the last line of the test shows.
  ASSERT_TRUE(HnBugReport::detail::freezeExtraMemoryList());
  HnBugReport::detail::checkLoadedModules();
  ASSERT_EQ(extraRanges().size(), 0u) << "every loaded module matches its file";

  auto* code = reinterpret_cast<unsigned char*>(&crashreport_test_patch_target);
  const long page = sysconf(_SC_PAGESIZE);
  // Rounds down to the page start, as mprotect needs. With 4 KiB pages, code at 0x5FF8 gives page
  // start 0x5000 and a span of 0x1008 bytes, so the second page that the 16 bytes reach into is
  // made writable too.
  auto* pageStart = reinterpret_cast<unsigned char*>(reinterpret_cast<uintptr_t>(code) & ~(uintptr_t(page) - 1));
  const size_t span = static_cast<size_t>(code + 16 - pageStart);
  // The pages stay executable while they are writable, since other code on them may run in the
  // meantime.
  ASSERT_EQ(mprotect(pageStart, span, PROT_READ | PROT_WRITE | PROT_EXEC), 0);
  unsigned char original[3];
  memcpy(original, code + 1, 3);
  // An inverted byte always differs from the original, so each of the three bytes counts as
  // patched. Bytes 4 to 8 stay as they are and separate this run from the one at byte 9.
  for (int i = 0; i < 3; ++i) code[1 + i] = static_cast<unsigned char>(~original[i]);
  code[9] = static_cast<unsigned char>(~code[9]);  // a second, separate run of one byte

  HnBugReport::detail::checkLoadedModules();
  const auto ranges = extraRanges();
  EXPECT_EQ(ranges, (std::vector<Range>{{reinterpret_cast<uintptr_t>(code + 1), 3},
                                        {reinterpret_cast<uintptr_t>(code + 9), 1}}));

  // The letter case differs from the file's name on purpose: module names are compared without
  // regard to case.
  HnBugReport::AddIgnoreHookCheckModule(u"LibCrashReport_Test_Module.SO");
  HnBugReport::detail::checkLoadedModules();
  EXPECT_EQ(extraRanges().size(), ranges.size()) << "an ignored module adds nothing";

  memcpy(code + 1, original, 3);
  // Inverting a second time gives the original byte. All bytes must be back before the next line
  // takes the write permission away.
  code[9] = static_cast<unsigned char>(~code[9]);
  ASSERT_EQ(mprotect(pageStart, span, PROT_READ | PROT_EXEC), 0);
  EXPECT_EQ(HnBugReport::AddExtraMem(uint64_t{1}, 1u), 0) << "the crash path's list is frozen";
}

// The two innermost frames are left out of a record. This function is kept out of line so that the
// call depth is the same however the test itself is compiled.
__attribute__((noinline)) void recordFrom(const void* p) {
  HnBugReport::RecordCallStackIfNeed(p);
  asm volatile("" ::: "memory");  // keep this frame (no tail call)
}

TEST_F(CrashReportApi, ReleaseMonitorRecordsStacksOfMonitoredPointers) {
  // Static objects keep their addresses for the whole run, so no later object can turn up at a
  // monitored address.
  static int watched;
  static int other;
  HnBugReport::AddReleaseMonitorPoint(&watched);
  recordFrom(&watched);
  recordFrom(&other);  // not monitored
  recordFrom(&watched);
  std::vector<unsigned char> stacks = HnBugReport::detail::monitorStacksSnapshot();
  // A four-byte count comes first, then one entry for each recorded call. The call for the other
  // pointer must add none, so three calls give two entries.
  ASSERT_EQ(stacks.size(), 4 + 2 * L::kStackEntrySize);
  EXPECT_EQ(getU32(stacks.data(), 0), 2u);
  for (int e = 0; e < 2; ++e) {
    const unsigned char* entry = stacks.data() + 4 + e * L::kStackEntrySize;
    EXPECT_EQ(getU64(entry, 0), reinterpret_cast<uintptr_t>(&watched));
    // An entry starts with the pointer in 8 bytes, and the return addresses follow. Missing ones
    // are stored as zero, so a zero in the first place would mean an empty stack.
    EXPECT_NE(getU64(entry, 8), 0u) << "a return address past the two skipped frames";
  }
  // Adding the point again forgets its stacks.
  HnBugReport::AddReleaseMonitorPoint(&watched);
  EXPECT_TRUE(HnBugReport::detail::monitorStacksSnapshot().empty());
  recordFrom(&watched);
  EXPECT_EQ(getU32(HnBugReport::detail::monitorStacksSnapshot().data(), 0), 1u);
}

TEST(CrashReportCommandLine, FormatOfTheReporterCommandLine) {
  char out[200];
  ASSERT_TRUE(HnBugReport::detail::formatReporterCommandLine(out, sizeof out, 5, 0x1A, 0x7F12345678ABull, 4242,
                                                             0));
  EXPECT_STREQ(out, "bugreport /buginfo:00000005:0000001A:00007F12345678AB:4242 /extinfo:0000000000000000");
  // The largest values give the longest line, 90 characters, as the process id then has 10 digits.
  // Smaller hexadecimal values are padded to the same width.
  ASSERT_TRUE(HnBugReport::detail::formatReporterCommandLine(out, sizeof out, 0x7FFFFFFF, 0x7FFFFFFF, UINT64_MAX,
                                                             UINT32_MAX, UINT64_MAX));
  EXPECT_STREQ(out, "bugreport /buginfo:7FFFFFFF:7FFFFFFF:FFFFFFFFFFFFFFFF:4294967295 /extinfo:FFFFFFFFFFFFFFFF");
  // The text before the block address already takes 37 characters, so its 16 digits cannot fit in
  // 40 bytes and the result must be false, not a shortened command line.
  char tiny[40];
  EXPECT_FALSE(HnBugReport::detail::formatReporterCommandLine(tiny, sizeof tiny, 1, 2, 3, 4, 5));
}

class CrashReportSettings : public ::testing::Test {
 protected:
  // The store lies below XDG_CONFIG_HOME, so the test writes to its own folder and leaves the
  // user's settings alone.
  void SetUp() override { setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1); }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
  // The two marker texts tell a missing key from a missing value. The key is opened without being
  // created, so looking for it does not change the answer.
  static std::u16string value(const char16_t* product, const char16_t* name) {
    platform::registry::RegistryKey key;
    std::u16string text;
    const std::u16string path = std::u16string(u"SOFTWARE\\Hollund\\bugReport\\") + product;
    if (platform::registry::RegistryKey::open(path, false, &key) != platform::registry::Status::Ok) return u"<no key>";
    if (key.getString(name, &text) != platform::registry::Status::Ok) return u"<none>";
    return text;
  }
  vantel::testing::TempDir dir_;
};

TEST_F(CrashReportSettings, ReporterSettingsGoToTheUserStore) {
  EXPECT_EQ(HnBugReport::SetExtRptFilePath(u"VantelFiles", u"/tmp/report.txt"), 1);
  EXPECT_EQ(value(u"VantelFiles", u"ExtRptFile"), u"/tmp/report.txt");

  EXPECT_EQ(HnBugReport::SetLogFileMd5Dir(u"VantelFiles", u"/opt/vantel", u"/var/extra"), 1);
  EXPECT_EQ(value(u"VantelFiles", u"InstallDir"), u"/opt/vantel");
  EXPECT_EQ(value(u"VantelFiles", u"ExcDir"), u"/var/extra");
  // Without an extra folder the old one goes; it may already be gone.
  EXPECT_EQ(HnBugReport::SetLogFileMd5Dir(u"VantelFiles", u"/opt/vantel2", u""), 1);
  EXPECT_EQ(value(u"VantelFiles", u"ExcDir"), u"<none>");
  // ExcDir is already gone after the call before, so this removal finds nothing, and that must
  // count as success.
  EXPECT_EQ(HnBugReport::SetLogFileMd5Dir(u"VantelFiles", u"/opt/vantel3", nullptr), 1);
  EXPECT_EQ(value(u"VantelFiles", u"InstallDir"), u"/opt/vantel3");

  // Missing arguments write nothing.
  EXPECT_EQ(HnBugReport::SetExtRptFilePath(nullptr, u"/x"), 0);
  EXPECT_EQ(HnBugReport::SetExtRptFilePath(u"P", nullptr), 0);
  EXPECT_EQ(HnBugReport::SetLogFileMd5Dir(u"P", nullptr, u"/x"), 0);
  EXPECT_EQ(HnBugReport::SetLogFileMd5Dir(nullptr, u"/x", u"/y"), 0);
  // No other call uses the product "P". Its key is missing, which shows that the arguments are
  // checked before the key is opened for writing and thereby created.
  EXPECT_EQ(value(u"P", u"ExtRptFile"), u"<no key>");

  // An unwritable store fails the setter.
  setenv("XDG_CONFIG_HOME", "/proc/no-such-place", 1);
  // No folder can be made below /proc, not even by root. The earlier calls in this test succeeded,
  // so the failure also shows that the variable is looked up anew for each call.
  EXPECT_EQ(HnBugReport::SetExtRptFilePath(u"VantelFiles", u"/tmp/x"), 0);
}

}  // namespace
