/*
 * Formats SDK calls as text and appends them to one journal, so that a test can check their order
 * across players, presenters and the SDK object. A presenter reports through its player, which
 * puts its own prefix in front, while the SDK object writes to the journal directly. The getters
 * from entry() find the current RecordingSdk through a global, so one must exist before they are
 * used. Players refer to that object's journal and must not be called after it is gone.
 */
#include "apps/player/host/testing/RecordingSdk.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "media/api/IRkArray.h"
#include "media/api/IRkMediaAsset.h"
#include "media/api/IRkOptionalParam.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "support/TextConv.h"

namespace player_host::testing {

namespace {

// Set by the constructor and read by the getters from entry(), which capture nothing and so have
// no other way to the object. Not owned.
RecordingSdk* g_sdk = nullptr;

// Quotes keep an empty string, written "", apart from a null pointer, written null.
std::string text(const char16_t* s) { return s ? "\"" + support::utf16ToUtf8(s) + "\"" : "null"; }

// %g drops trailing zeros, so 1.0f reads "1" and 0.5f reads "0.5", where std::to_string would give
// "1.000000" and "0.500000".
std::string number(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
  return b;
}

std::string describeOption(IRkOptionalParam* p) {
  std::ostringstream out;
  out << "Option " << p->GetKey() << ' ';
  switch (p->GetParamType()) {
    case RK_OPTIONAL_PARAM_TYPE_BOOL: out << "bool " << p->GetBoolParam().value; break;
    case RK_OPTIONAL_PARAM_TYPE_LONG: out << "long " << p->GetLongParam().value; break;
    case RK_OPTIONAL_PARAM_TYPE_FLOAT: out << "float " << number(p->GetFloatParam().value); break;
    case RK_OPTIONAL_PARAM_TYPE_STRING: out << "string " << text(p->GetStringParam().value); break;
    case RK_OPTIONAL_PARAM_TYPE_ARRAY: {
      out << "array [";
      IRkArray* a = p->GetArrayParam();
      // A null array counts as empty and is written "array []".
      const int32_t n = a ? a->GetCount() : 0;
      for (int32_t i = 0; i < n; ++i) {
        int32_t v = 0;
        a->GetInt32(static_cast<uint32_t>(i), &v);
        out << (i ? "," : "") << v;
      }
      out << ']';
      break;
    }
    default: out << "type " << p->GetParamType();
  }
  return out.str();
}

}  // namespace

// Printing and storing happen under one lock, so the printed lines come in the same order as the
// stored entries.
void Journal::add(std::string line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_print) {
    // On Linux the first thread's id equals the process id, which tells the main thread without
    // having to remember it at start-up.
    const bool mainThread = static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
    std::printf("sdk: %s [%s]\n", line.c_str(), mainThread ? "main" : "other");
    // Standard output is block buffered when it is a pipe; the flush lets a reader at the other
    // end see each line as the call happens.
    std::fflush(stdout);
  }
  m_entries.push_back({std::move(line), std::this_thread::get_id()});
}

std::vector<std::string> Journal::lines() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> out;
  for (const auto& e : m_entries) out.push_back(e.text);
  return out;
}

std::vector<Journal::Entry> Journal::entries() const {
  // The copy is made under the lock, so the caller can walk it while other threads go on adding.
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_entries;
}

// Works on the copy from lines() and takes no lock itself: the mutex isn't recursive, and holding
// it across that call would deadlock. An empty prefix matches every line.
std::vector<std::string> Journal::linesStartingWith(const std::string& prefix) const {
  std::vector<std::string> out;
  for (auto& l : lines())
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

void Journal::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.clear();
}

// No thread is started; the call is only noted and reported as successful.
bool RecordingPresenter::StartRenderThread() {
  m_player.record("Presenter StartRenderThread");
  return true;
}

void RecordingPresenter::Resize() { m_player.record("Presenter Resize"); }

bool RecordingPresenter::RePaint() {
  m_player.record("Presenter RePaint");
  return true;
}

RecordingPlayer::RecordingPlayer(Journal& journal, int number)
    : m_journal(journal), m_prefix("P" + std::to_string(number) + " ") {}

int32_t RecordingPlayer::Release() {
  // The count is kept in a local because m_refs can't be read once the object has deleted itself.
  const int32_t n = --m_refs;
  if (n == 0) delete this;
  return n;
}

// Player 1 asked to start gives "P1 Start"; its presenter's repaint gives "P1 Presenter RePaint".
void RecordingPlayer::record(const std::string& line) { m_journal.add(m_prefix + line); }

void RecordingPlayer::SetPlayerOptionalParam(IRkOptionalParam* param) { record(describeOption(param)); }

// Keeps the bare pointer without owning it, so that a test can fetch it with listener() and raise
// player events itself. It must outlive such use.
void RecordingPlayer::SetPlayerListener(IRkPlayerListener* listener) {
  m_listener = listener;
  record(std::string("SetPlayerListener ") + (listener ? "set" : "null"));
}

void RecordingPlayer::SetVideoFrameOutListener(IRkVideoFrameOutListener* listener) {
  m_video = listener;
  record(std::string("SetVideoFrameOutListener ") + (listener ? "set" : "null"));
}

void RecordingPlayer::SetAudioFrameOutListener(IRkAudioFrameOutListener* listener) {
  record(std::string("SetAudioFrameOutListener ") + (listener ? "set" : "null"));
}

void RecordingPlayer::SetCaptureVideoListener(IRkCaptureVideoListener* listener) {
  record(std::string("SetCaptureVideoListener ") + (listener ? "set" : "null"));
}

// The handle is written as a decimal number: 0x10 reads "SetWindow 16" and null reads "SetWindow
// 0".
void RecordingPlayer::SetWindow(void* window) {
  record("SetWindow " + std::to_string(reinterpret_cast<uintptr_t>(window)));
}

void RecordingPlayer::SetVideoGravity(int32_t gravity) { record("SetVideoGravity " + std::to_string(gravity)); }

int32_t RecordingPlayer::SetDataSource(IRkMediaAsset* asset) {
  record("SetDataSource " + (asset ? text(asset->GetUrl()) : std::string("null")));
  // Runs after the line is written and before the result is read, so whatever the hook records
  // comes after SetDataSource, and the hook can still choose the answer by setting
  // setDataSourceResult.
  if (dataSourceHook) dataSourceHook(asset);
  return setDataSourceResult;
}

void RecordingPlayer::SeekToAsync(int64_t positionMs) { record("SeekToAsync " + std::to_string(positionMs)); }

void RecordingPlayer::SeekWithModeAsync(int64_t positionMs, int32_t mode) {
  record("SeekWithModeAsync " + std::to_string(positionMs) + " mode " + std::to_string(mode));
}

void RecordingPlayer::SetAudioVolume(float volume) { record("SetAudioVolume " + number(volume)); }

void RecordingPlayer::SetOutputMute(bool mute) { record("SetOutputMute " + std::to_string(mute)); }

void RecordingPlayer::SetPlaySpeedRatio(float ratio) { record("SetPlaySpeedRatio " + number(ratio)); }

void RecordingPlayer::SetLoopback(bool loop) { record("SetLoopback " + std::to_string(loop)); }

int64_t RecordingPlayer::GetDurationMs() {
  record("GetDurationMs");
  // The line is already in the journal at this point, so a query that throws still shows as asked.
  if (queriesThrow) throw std::runtime_error("duration query failed");
  return durationMs;
}

int64_t RecordingPlayer::GetCurrentPositionMs() {
  record("GetCurrentPositionMs");
  if (queriesThrow) throw std::runtime_error("position query failed");
  return positionMs;
}

RecordingSdk::RecordingSdk() { g_sdk = this; }

RecordingSdk::~RecordingSdk() {
  // Gives back the reference CreatePlayer took for the SDK. A player whose other holders have all
  // let go is deleted here.
  for (RecordingPlayer* p : m_players) p->Release();
  // The check leaves the global alone if another RecordingSdk has registered itself since.
  if (g_sdk == this) g_sdk = nullptr;
}

SdkEntry RecordingSdk::entry() const {
  SdkEntry e;
  e.playerManager = []() -> IRkPlayerManager* { return g_sdk; };
  e.playerFactory = []() -> IRkPlayerFactory* { return g_sdk; };
  e.assetFactory = RkGetAssetFactory;
  return e;
}

RecordingPlayer* RecordingSdk::player(int number) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Numbers start at 1 as in the journal, so player(1) is m_players[0]; zero, negative and too
  // large numbers give null.
  return number >= 1 && number <= static_cast<int>(m_players.size()) ? m_players[number - 1] : nullptr;
}

int RecordingSdk::playersMade() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<int>(m_players.size());
}

IRkPlayer* RecordingSdk::CreatePlayer() {
  // exchange reads and clears the flag in one step, so one request fails exactly one creation even
  // when two threads ask at once.
  if (failNextCreation.exchange(false)) {
    journal.add("CreatePlayer null");
    return nullptr;
  }
  // Held to the end so that a player's number, its place in m_players and its journal line agree:
  // with two players made, the next is built as 3, stored at index 2 and written as "CreatePlayer
  // P3".
  std::lock_guard<std::mutex> lock(m_mutex);
  auto* p = new RecordingPlayer(journal, static_cast<int>(m_players.size()) + 1);
  p->AddRef();  // the SDK's own, so that tests may look at a released player
  m_players.push_back(p);
  journal.add("CreatePlayer P" + std::to_string(m_players.size()));
  return p;
}

void RecordingSdk::InitLorviPlayer(const char16_t* t, int32_t platform) {
  journal.add("InitLorviPlayer " + text(t) + " " + std::to_string(platform));
}

// p must not be null, though each of its strings may be.
int32_t RecordingSdk::SetPlayerRunModeParams(const RkPlayerRunModeParams* p) {
  journal.add("SetPlayerRunModeParams " + std::to_string(p->runMode) + " " + text(p->hostPath1) + " " +
              text(p->hostPath2) + " " + text(p->hostLogDir) + " " + text(p->hostLogZip));
  return runModeResult;
}

// The callback isn't kept, so nothing is ever logged through it.
void RecordingSdk::SetLogCallback(IRkLogCallback* callback) {
  journal.add(std::string("SetLogCallback ") + (callback ? "set" : "null"));
}

void RecordingSdk::SetLogLevel(RkPlayerLogLevel level) { journal.add("SetLogLevel " + std::to_string(level)); }

void RecordingSdk::SetDownloadProxyServiceType(uint32_t serviceType) {
  journal.add("SetDownloadProxyServiceType " + std::to_string(serviceType));
}

void RecordingSdk::SetDownloadProxyConfig(int32_t platform, const char16_t* t1, const char16_t* t2,
                                          const char16_t* t3) {
  journal.add("SetDownloadProxyConfig " + std::to_string(platform) + " " + text(t1) + " " + text(t2) + " " + text(t3));
}

void RecordingSdk::SetAppInfo(const char16_t* appName, const char16_t* version, const char16_t* buildVersion) {
  journal.add("SetAppInfo " + text(appName) + " " + text(version) + " " + text(buildVersion));
}

}  // namespace player_host::testing
