#include "tools/sdk_play/PlayerHost.h"

#include <iostream>

#include "media/api/IRkPlayer.h"
#include "media/api/IRkVideoFrameBuffer.h"
#include "tools/sdk_play/OutputFile.h"
#include "tools/sdk_play/QueryCapture.h"

namespace sdk_play {

namespace {

// Bytes per pixel of the packed formats a host asks for; 0 for any other.
int bytesPerPixel(int32_t format) {
  constexpr int32_t kBgr24 = 3;
  constexpr int32_t kBgra = 28;
  if (format == kBgr24) return 3;
  if (format == kBgra) return 4;
  return 0;
}

std::mutex& outputLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

void printLine(const std::string& line) {
  std::lock_guard lock(outputLock());
  std::cout << line << '\n' << std::flush;
}

bool outputWritten() {
  std::lock_guard lock(outputLock());
  if (std::cout.flush()) return true;
  std::cerr << "sdk_play: cannot write the standard output\n";
  return false;
}

PlayerHost::PlayerHost(int index, ReleasePoint releasePoint, std::unique_ptr<OutputFile> frames)
    : m_index(index), m_releasePoint(releasePoint), m_frames(std::move(frames)) {}

PlayerHost::~PlayerHost() = default;

void PlayerHost::attach(IRkPlayer* player) {
  std::lock_guard lock(m_lock);
  m_player = player;
}

void PlayerHost::waitUntilFinished() {
  std::unique_lock lock(m_lock);
  m_changed.wait(lock, [this] { return m_finished; });
}

IRkPlayer* PlayerHost::takePlayer() {
  std::lock_guard lock(m_lock);
  IRkPlayer* player = m_player;
  m_player = nullptr;
  return player;
}

void PlayerHost::finish() {
  if (IRkPlayer* player = takePlayer()) {
    player->Stop();
    player->ReleasePlayer();
    player->Release();
  }
  // No callback comes from here on: a snapshot still not begun never will.
  if (m_checks) m_checks->finish();
}

bool PlayerHost::failed() const {
  std::lock_guard lock(m_lock);
  return m_failed || (m_frames && m_frames->failed()) || (m_checks && m_checks->failed());
}

bool PlayerHost::settleFrames(bool keep) {
  std::lock_guard lock(m_lock);
  // Nothing was written (no frame came, or the file could not be opened,
  // which was said then).
  if (!m_frames || !m_frames->isOpen()) return true;
  if (!keep) {
    // A run that failed leaves the user's file as it was, not half replaced.
    m_frames->discard();
    return true;
  }
  if (m_frames->keep()) return true;
  std::cerr << "sdk_play: " << m_frames->problem() << '\n';
  return false;
}

std::optional<int32_t> PlayerHost::errorCode() const {
  std::lock_guard lock(m_lock);
  return m_errorCode;
}

bool PlayerHost::completed() const {
  std::lock_guard lock(m_lock);
  return m_completed;
}

void PlayerHost::setQueryCapture(std::unique_ptr<QueryCapture> checks) { m_checks = std::move(checks); }

void PlayerHost::print(const std::string& text) const { printLine("player " + std::to_string(m_index) + ": " + text); }

void PlayerHost::markFinished(bool failed, bool completed) {
  // Notified under the lock: once main sees the end it destroys this host.
  std::lock_guard lock(m_lock);
  m_finished = true;
  m_failed = m_failed || failed;
  m_completed = m_completed || completed;
  m_changed.notify_all();
}

void PlayerHost::releaseHere(bool completed) {
  IRkPlayer* player = takePlayer();
  if (!player) return;
  player->ReleasePlayer();
  // Printed once ReleasePlayer returned: no other callback comes after it.
  print("release in callback");
  player->Release();
  // The last use of this host: main may end it from here on.
  markFinished(false, completed);
}

void PlayerHost::OnPrepared(IRkPlayer* player) {
  print("OnPrepared");
  if (m_releasePoint.kind == ReleasePoint::kPrepared) {
    releaseHere(false);
    return;
  }
  if (m_checks) m_checks->onPrepared(player);
  player->Start();
}

void PlayerHost::OnCompletion(IRkPlayer*) {
  print("OnCompletion");
  if (m_releasePoint.kind == ReleasePoint::kCompletion) {
    releaseHere(true);
    return;
  }
  markFinished(false, true);
}

void PlayerHost::OnSeekComplete(IRkPlayer*) { print("OnSeekComplete"); }

void PlayerHost::OnStateChange(IRkPlayer*, int32_t previousState, int32_t currentState) {
  print("OnStateChange previous=" + std::to_string(previousState) + " current=" + std::to_string(currentState));
}

void PlayerHost::OnStopAsyncComplete(IRkPlayer*) { print("OnStopAsyncComplete"); }

void PlayerHost::OnVideoSizeChanged(IRkPlayer*, int32_t width, int32_t height) {
  print("OnVideoSizeChanged width=" + std::to_string(width) + " height=" + std::to_string(height));
}

void PlayerHost::OnInfo(IRkPlayer*, int32_t infoType, int64_t param1, int64_t param2, IRkPlayerMsgParams*) {
  print("OnInfo type=" + std::to_string(infoType) + " p1=" + std::to_string(param1) + " p2=" + std::to_string(param2));
}

void PlayerHost::OnError(IRkPlayer*, int32_t errorType, int32_t errorCode, int32_t, int32_t) {
  print("OnError type=" + std::to_string(errorType) + " code=" + std::to_string(errorCode));
  {
    std::lock_guard lock(m_lock);
    if (!m_errorCode) m_errorCode = errorCode;
  }
  markFinished(true, false);
}

void PlayerHost::OnVideoFrameOut(IRkPlayer* player, IRkVideoFrameBuffer* frame) {
  if (!frame) return;
  print("frame pts_ms=" + std::to_string(frame->GetPtsMs()) + " width=" + std::to_string(frame->GetWidth()) +
        " height=" + std::to_string(frame->GetHeight()) + " format=" + std::to_string(frame->GetFormat()));
  writeFrame(frame);
  if (m_checks) m_checks->onFrame(player, frame->GetPtsMs());
  int64_t count;
  {
    std::lock_guard lock(m_lock);
    count = ++m_frameCount;
  }
  if (m_releasePoint.kind == ReleasePoint::kFrame && count == m_releasePoint.frame) releaseHere(false);
}

// The visible bytes only: each row read at its line size, padding left out.
void PlayerHost::writeFrame(IRkVideoFrameBuffer* frame) {
  if (!m_frames) return;
  const int pixelBytes = bytesPerPixel(frame->GetFormat());
  uint8_t* const* planes = frame->GetData();
  const int32_t* lineSizes = frame->GetLineSize();
  const int32_t width = frame->GetWidth();
  const int32_t height = frame->GetHeight();
  if (pixelBytes == 0 || !planes || !planes[0] || !lineSizes || width <= 0 || height <= 0 ||
      lineSizes[0] < width * pixelBytes) {
    print("frame not written: format " + std::to_string(frame->GetFormat()) + " is not packed BGR");
    return;
  }
  std::lock_guard lock(m_lock);
  // Said once: every later frame would only repeat it.
  if (m_frames->failed()) return;
  bool written = m_frames->open();
  for (int32_t row = 0; row < height && written; ++row)
    written = m_frames->write(planes[0] + size_t(row) * size_t(lineSizes[0]), size_t(width) * size_t(pixelBytes));
  if (!written) std::cerr << "sdk_play: " << m_frames->problem() << '\n';
}

}  // namespace sdk_play
