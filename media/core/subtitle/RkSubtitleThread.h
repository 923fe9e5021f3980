// A subtitle track in text mode: one thread ("Subtitle") opens the file or
// URL with FFmpeg, decodes every cue up front and then, while playing, sends
// the text of the cue at the play position to the player.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "media/core/demuxer/RkAVStreamContainer.h"
#include "media/core/subtitle/IRkSubtitleThreadAPI.h"
#include "media/core/subtitle/RkSubtitleLoadParams.h"
#include "media/core/utils/RkAVDataProcessThread.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVPacket;
class IRkSubtitleParserCallback;
class IRkSubtitleSendTextCallback;
namespace support {
class Clock;
}

class RkSubtitleThread : public IRkSubtitleThreadAPI, public RkAVDataProcessThread {
 public:
  enum Message : int32_t {
    MSG_PREPARE = 0,
    MSG_START = 1,
    MSG_PAUSE = 2,
    MSG_STOP = 3,
    MSG_RESET = 4,
    MSG_SELECT_TRACKASYNC = 5,
    MSG_DESELECT_TRACKASYNC = 7,
    MSG_GET_TRACKTEXT = 8,
  };

  // Consecutive read or decode failures tolerated while loading.
  static constexpr int kReadRetries = 10;

  // `clock` (not owned, null: the core's clock) paces the output loop.
  RkSubtitleThread(const RkSubtitleLoadParams& loadParams, int trackIndex, IRkSubtitleParserCallback* parserCallback,
                   IRkSubtitleSendTextCallback* sendTextCallback, support::Clock* clock = nullptr);
  ~RkSubtitleThread() override;

  int loadAsync() override;
  std::vector<RkMediaTrackInfo> getTrackInfoList() override;
  std::string getSubtitleTrackText(int64_t positionMs) override;
  std::string getSubtitleTrackTextFromUser(int64_t positionMs) override;
  int selectSubtitleTrackAsync(int index) override;
  int deselectSubtitleTrackAsync() override;
  int flush() override;
  void drain() override {}
  int start() override;
  int pause() override;
  int stop() override;

  void onMessagePosted() override;
  int32_t onMessage(RkMessageQueue::MessageBlock& block) override;
  int32_t getStopMessageType() override { return MSG_STOP; }
  void doMyWork() override;

  static const char* messageName(int32_t type);
  // FFmpeg's interrupt hook: true while stopping or exiting.
  static int interruptCallback(void* opaque);

 private:
  struct Cue {
    int64_t ptsUs = 0;
    int64_t durationUs = 0;
    std::string text;
  };
  struct StreamRecord {
    int streamId = -1;
    int readIndex = 0;
    int lastIndex = -1;  // -1: no cue on screen
    // The player's own queries keep a cursor of their own, so that a query
    // and the output loop never move each other's search.
    int userReadIndex = 0;
    int userLastIndex = -1;
    std::vector<Cue> cues;
  };

  int post(int32_t type, bool sync, int32_t n2 = 0);
  void onPrepare();
  void onSelectTrackAsync(int index);
  void onDeselectTrackAsync();
  void onStop();
  void registerSubtitleStreams();
  int getNextSubtitle();
  void callbackSubtitle(std::unique_lock<std::mutex>& lock);
  // The raw text of the selected stream's cue at the position; the state
  // mutex must be held.
  std::string trackTextLocked(int64_t positionMs);
  std::string scanLocked(StreamRecord& stream, int& readIndex, int& lastIndex, int64_t positionMs);
  void resetSelectedLocked();
  void reportLoadResult(int result);

  support::Clock& m_clock;
  int m_trackIndex = -1;
  IRkSubtitleParserCallback* m_parserCallback;
  IRkSubtitleSendTextCallback* m_sendTextCallback;
  std::string m_url;
  std::vector<std::pair<std::string, std::string>> m_headers;
  std::condition_variable m_wakeCond;
  std::mutex m_stateMutex;
  AVPacket* m_packet = nullptr;
  AVFormatContext* m_formatContext = nullptr;
  RkAVStreamContainer m_container;
  std::vector<StreamRecord> m_streams;
  std::vector<RkMediaTrackInfo> m_tracks;
  std::map<int, AVCodecContext*> m_decoders;
  bool m_playing = false;
  bool m_exiting = false;
  bool m_prepared = false;
  bool m_wake = false;
  bool m_woken = false;
  bool m_stopping = false;
  // Messages posted and taken so far (guarded by m_stateMutex): while they
  // differ a message waits, and the output loop must not sleep.
  uint64_t m_posts = 0;
  uint64_t m_taken = 0;
  int m_selectedStream = 0;
  bool m_loaded = false;
  int m_readRetries = kReadRetries;
  int64_t m_lastPositionMs = 0;
  int64_t m_lastUserPositionMs = 0;
  std::string m_lastText;
  std::string m_assHeader;
  std::string m_logTag;
};
