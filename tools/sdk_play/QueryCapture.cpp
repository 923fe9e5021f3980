#include "tools/sdk_play/QueryCapture.h"

#include <chrono>
#include <iostream>
#include <utility>

#include "media/api/IRkImage.h"
#include "media/api/IRkPlayer.h"
#include "tools/sdk_play/OutputFile.h"

namespace sdk_play {

namespace {

// The snapshot's opaque value; the answer must carry it back.
constexpr int64_t kSnapshotOpaque = 1;

// Bytes per pixel of the packed pictures a snapshot gives; 0 for others.
int pictureBytesPerPixel(int32_t format) {
  constexpr int32_t kBgr24 = 3;
  constexpr int32_t kBgra = 28;
  if (format == kBgr24) return 3;
  if (format == kBgra) return 4;
  return 0;
}

}  // namespace

QueryCapture::QueryCapture(QueryCaptureOptions options, std::function<void(const std::string&)> print)
    : m_options(std::move(options)), m_print(std::move(print)) {}

QueryCapture::~QueryCapture() {
  if (m_snapshotThread.joinable()) m_snapshotThread.join();
}

void QueryCapture::onPrepared(IRkPlayer* player) {
  if (!m_options.queries) return;
  const int64_t durationMs = player->GetDurationMs();
  const int32_t width = player->GetVideoWidth();
  const int32_t height = player->GetVideoHeight();
  const int32_t state = player->GetPlayerState();
  m_print("queries duration_ms=" + std::to_string(durationMs) + " width=" + std::to_string(width) +
          " height=" + std::to_string(height) + " state=" + std::to_string(state));
}

void QueryCapture::onFrame(IRkPlayer* player, int64_t ptsMs) {
  std::lock_guard lock(m_lock);
  m_lastPtsMs = ptsMs;
  if (m_started || m_options.captureAtMs < 0 || ptsMs < m_options.captureAtMs) return;
  m_started = true;
  player->AddRef();
  m_snapshotThread = std::thread([this, player] { runSnapshot(player); });
}

void QueryCapture::finish() {
  std::lock_guard lock(m_lock);
  if (m_options.captureAtMs < 0 || m_started) return;
  m_failed = true;
  std::cerr << "sdk_play: no snapshot: no frame at or past " << m_options.captureAtMs << " ms came ("
            << (m_lastPtsMs < 0 ? "no frame came at all" : "the last at " + std::to_string(m_lastPtsMs) + " ms")
            << ")\n";
}

bool QueryCapture::failed() const {
  std::lock_guard lock(m_lock);
  return m_failed;
}

void QueryCapture::runSnapshot(IRkPlayer* player) {
  player->Pause();
  // A waiting question runs after the pause's task: the core has the pause
  // before the snapshot's request, so the picture is the last frame out.
  player->GetPlayerState();
  player->CaptureVideo(kSnapshotOpaque);
  {
    std::unique_lock lock(m_lock);
    // The guard only ends a hang (a player released meanwhile answers nothing).
    if (!m_answered.wait_for(lock, std::chrono::seconds(60), [this] { return m_answer; })) {
      m_failed = true;
      std::cerr << "sdk_play: no answer to the snapshot\n";
    }
  }
  player->Start();
  player->Release();
}

void QueryCapture::OnCaptureVideoSuccess(IRkPlayer*, IRkImage* image, int64_t opaque) {
  if (!image || opaque != kSnapshotOpaque) {
    m_print("capture failed code=none");
    settle(true);
    return;
  }
  int64_t lastPtsMs;
  {
    std::lock_guard lock(m_lock);
    lastPtsMs = m_lastPtsMs;
  }
  // "ok" only once the picture is where the user asked for it.
  if (!writePicture(image)) {
    m_print("capture failed code=none");
    settle(true);
    return;
  }
  m_print("capture ok width=" + std::to_string(image->GetWidth()) + " height=" + std::to_string(image->GetHeight()) +
          " format=" + std::to_string(image->GetFormat()) + " pts_ms=" + std::to_string(lastPtsMs));
  settle(false);
}

void QueryCapture::OnCaptureVideoFailed(IRkPlayer*, int32_t errorCode, int64_t) {
  m_print("capture failed code=" + std::to_string(errorCode));
  settle(true);
}

// The picture's rows are tight: width times the pixel's bytes each.
bool QueryCapture::writePicture(IRkImage* image) {
  const int pixelBytes = pictureBytesPerPixel(image->GetFormat());
  const uint8_t* data = image->GetData();
  const int32_t width = image->GetWidth();
  const int32_t height = image->GetHeight();
  if (pixelBytes == 0 || !data || width <= 0 || height <= 0) {
    std::cerr << "sdk_play: the snapshot's format " << image->GetFormat() << " is not packed BGR\n";
    return false;
  }
  if (m_options.captureFile.empty()) return true;
  OutputFile file(m_options.captureFile, OutputFile::Mode::kReplacing);
  const size_t size = size_t(width) * size_t(height) * size_t(pixelBytes);
  if (file.open() && file.write(data, size) && file.keep()) return true;
  std::cerr << "sdk_play: " << file.problem() << '\n';
  return false;
}

void QueryCapture::settle(bool failed) {
  {
    std::lock_guard lock(m_lock);
    m_answer = true;
    m_failed = m_failed || failed;
  }
  m_answered.notify_all();
}

}  // namespace sdk_play
