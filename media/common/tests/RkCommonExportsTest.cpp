// libRkCommon.so is reached from outside only through what the SDK's other
// libraries call: the log sink and its level maps, log tags, MD5, the timer,
// the serial scheduler and the Windows probes. The dynamic symbol table lists
// those and nothing else (no Boost.Asio, standard library or support code),
// the loader agrees, and a program linked against the shared library alone,
// as those libraries are, can use every one of them. The lists come from
// binutils' nm and from the dynamic loader, not from our own reading of the
// file.
#include <cxxabi.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cpprest/details/cpprest_compat.h>
#include <pplx/pplxinterface.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "media/common/RkLog.h"
#include "media/common/RkLogTag.h"
#include "media/common/RkMD5.h"
#include "media/common/RkThreadSafeScheduler.h"
#include "media/common/RkTimer.h"
#include "media/common/RkWindowsCommon.h"
#include "support/testing/DefinedSymbols.h"

namespace {

using vantel::testing::DefinedSymbol;
using vantel::testing::definedSymbols;

// The whole exported surface, as nm -C prints it. Private members of an
// exported class are exported with it, as the SDK's other libraries were
// built against the whole class.
const std::set<std::string> kSurface = {
    "CreateThreadSafeScheduler()",
    "IRkTimer::Create(long, bool)",
    "RkGetCoreLogLevelFromLorviLogLevel(int)",
    "RkGetLorviLogLevelFromCoreLogLevel(int)",
    "RkLog::DoLog(RkPlayerLogLevel, char16_t const*, char16_t const*, int, char16_t const*, char16_t const*)",
    "RkLog::DoLogA(RkPlayerLogLevel, char const*, char const*)",
    "RkLog::DoLogA(RkPlayerLogLevel, char const*, char const*, int, char const*, char const*, ...)",
    "RkLog::DoLogW(RkPlayerLogLevel, char16_t const*, char16_t const*, int, char16_t const*, char16_t const*, ...)",
    "RkLog::GetInstance()",
    "RkLog::GetLogCallback() const",
    "RkLog::GetLogOutputLevel() const",
    "RkLog::SetLogCallback(IRkLogCallback*)",
    "RkLog::SetLogOutputLevel(RkPlayerLogLevel)",
    "RkLog::operator=(RkLog const&)",
    "RkLog::operator=(RkLog&&)",
    "RkLogTag::BuildTag()",
    "RkLogTag::SetLogContext(RkLogContext const&)",
    "RkLogTag::SetModule(char16_t const*)",
    "RkLogTag::SetPlayID(int)",
    "RkLogTag::SetPrefix(char16_t const*)",
    "RkMD5::AsciiToHex(char const*, int, char*)",
    "RkMD5::EncryptMD5(char const*, char*, unsigned int)",
    "RkMD5::HexToAscii(char const*, int, char*)",
    "RkMD5::MD5Final(unsigned char*, MD5_CTX_EX*)",
    "RkMD5::MD5Init(MD5_CTX_EX*)",
    "RkMD5::MD5Transform(unsigned int*, unsigned char const*)",
    "RkMD5::MD5Update(MD5_CTX_EX*, unsigned char const*, unsigned int)",
    "RkMD5::PADDING",
    "rk_windows_common::RkIs64bitSystem()",
    "rk_windows_common::RkIsVistaOrLater()",
    "rk_windows_common::RkIsWin10OrLater(rk_windows_common::RkWin10Versions)",
    "rk_windows_common::RkIsWin7SP1OrLater()",
    "rk_windows_common::RkIsWin81OrLater()",
    "rk_windows_common::RkIsWin8OrLater()",
    "rk_windows_common::RkIsWow64()",
};

// Symbols the linker itself defines in every shared object.
const std::set<std::string> kLinkerDefined = {"_init", "_fini", "__bss_start", "_edata", "_end"};

std::string demangled(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

TEST(RkCommonExports, TheDynamicSymbolTableListsExactlyTheSdkSurface) {
  std::set<std::string> exported;
  for (const DefinedSymbol& s : definedSymbols(RKCOMMON_SHARED_LIBRARY, {"-D"})) {
    if (!kLinkerDefined.count(s.name)) exported.insert(demangled(s.name));
  }
  for (const std::string& name : exported) EXPECT_TRUE(kSurface.count(name)) << name << " is exported";
  for (const std::string& name : kSurface) EXPECT_TRUE(exported.count(name)) << name << " is not exported";
}

// Of all the library's own global definitions (the static form holds the
// very objects the shared library is linked from), a lookup in the loaded
// library finds the surface and nothing else: not the timer on a given clock
// that the library's tests use, nor the callback it installs into the core.
TEST(RkCommonExports, TheLoaderFindsTheSurfaceAndNoInternal) {
  void* library = dlopen(RKCOMMON_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  int found = 0, hidden = 0;
  for (const DefinedSymbol& s : definedSymbols(RKCOMMON_STATIC_LIBRARY)) {
    if (s.type != 'T' && s.type != 'D' && s.type != 'B' && s.type != 'R') continue;
    const bool visible = dlsym(library, s.name.c_str()) != nullptr;
    const std::string name = demangled(s.name);
    if (kSurface.count(name)) {
      EXPECT_TRUE(visible) << name;
      ++found;
    } else {
      EXPECT_FALSE(visible) << name << " is reachable from outside the library";
      ++hidden;
    }
  }
  EXPECT_EQ(found, static_cast<int>(kSurface.size()));
  EXPECT_GE(hidden, 2) << "rkCreateTimerOnClock and RkCoreLogCallback at least";
  dlclose(library);  // the program itself links the library: this only drops a reference
}

class RecordingLogSink : public IRkLogCallback {
 public:
  void DoLogW(RkPlayerLogLevel, const char16_t* line) override { lines.push_back(line); }
  std::vector<std::u16string> lines;
};

class CountingTimerListener : public IRkTimerListener {
 public:
  void OnTimer() override { ++calls; }
  int calls = 0;
};

void setPromise(void* context) { static_cast<std::promise<void>*>(context)->set_value(); }

// What the API and multi-process libraries use, called through the shared
// library: this program links nothing else of RkCommon, so each call below
// links only because the library exports it.
TEST(RkCommonExports, TheSdkLibrariesCallsWorkThroughTheSharedLibrary) {
  RecordingLogSink sink;
  RkLog& log = RkLog::GetInstance();
  log.SetLogCallback(&sink);
  EXPECT_EQ(log.GetLogCallback(), &sink);
  log.SetLogOutputLevel(RK_PLAYER_LOG_LEVEL_INFO);
  EXPECT_EQ(log.GetLogOutputLevel(), RK_PLAYER_LOG_LEVEL_INFO);
  log.DoLogA(RK_PLAYER_LOG_LEVEL_INFO, "T", "f.cpp", 12, nullptr, "%s", "a");
  log.DoLogW(RK_PLAYER_LOG_LEVEL_INFO, u"T", u"f.cpp", 12, u"Fn", u"b");
  log.DoLogA(RK_PLAYER_LOG_LEVEL_INFO, "PlayerCore", "c");
  log.SetLogCallback(nullptr);
  EXPECT_EQ(sink.lines,
            (std::vector<std::u16string>{u"[T][f.cpp:12,]a\r\n", u"[T][f.cpp:12,Fn]b\r\n", u"[PlayerCore][]c\r"}));
  EXPECT_EQ(RkGetCoreLogLevelFromLorviLogLevel(RK_PLAYER_LOG_LEVEL_NONE), -1);
  EXPECT_EQ(RkGetLorviLogLevelFromCoreLogLevel(0), RK_PLAYER_LOG_LEVEL_ERROR);

  RkLogTag tag;
  RkLogContext context{u"RkPlayer", 3, 7};
  tag.SetLogContext(context);
  tag.SetModule(u"Adapter");
  EXPECT_EQ(std::u16string(tag.GetTagStr()), u"RkPlayer_C3_T7_Adapter");

  RkMD5 md5;
  char digest[16];
  md5.EncryptMD5("abc", digest, 3);
  char hex[32];
  EXPECT_EQ(md5.AsciiToHex(digest, 16, hex), 32);
  EXPECT_EQ(std::string(hex, 32), "900150983CD24FB0D6963F7D28E17F72");  // RFC 1321's digest of "abc"

  std::unique_ptr<IRkTimer> timer(IRkTimer::Create(3600 * 1000, false));
  CountingTimerListener listener;
  timer->SetListener(&listener);
  timer->Start();
  timer->Stop();
  timer.reset();
  EXPECT_EQ(listener.calls, 0);

  std::shared_ptr<pplx::scheduler_interface> scheduler = CreateThreadSafeScheduler();
  std::promise<void> ran;
  std::future<void> done = ran.get_future();
  scheduler->schedule(&setPromise, &ran);
  done.wait();  // returns once the worker thread ran the function

  EXPECT_EQ(rk_windows_common::RkIsWow64(), 0);  // not Windows
  EXPECT_EQ(rk_windows_common::RkIsWin10OrLater(rk_windows_common::RK_WIN10_VERSION_1507), 0);
}

}  // namespace
