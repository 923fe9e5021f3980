/*
 * Loads the subtitles of one source on a thread of its own and sends the text that belongs to the
 * play position to a callback. loadAsync() comes first: until onPrepare has set m_prepared, the
 * track calls, flush, start and pause do nothing. Those calls set flags under m_stateMutex and
 * post a message, which onMessage handles on the thread. Between messages doMyWork first reads the
 * whole source into one cue list per subtitle stream, then runs callbackSubtitle passes that
 * compare the lists with the position. m_stateMutex guards cues, cursors and flags; the FFmpeg
 * contexts are used without it, by the thread until the destructor has stopped it.
 */
#include "media/core/subtitle/RkSubtitleThread.h"

#include "media/core/demuxer/RkFFmpegOptions.h"
#include "media/core/subtitle/IRkSubtitleParserCallback.h"
#include "media/core/subtitle/IRkSubtitleSendTextCallback.h"
#include "media/core/subtitle/RkSubtitleDecoder.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkPlayerTimerThread.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

namespace {

const char* const kSubtitleThreadTag = "RkSubtitleThread";

// Below this sleep length the loop looks again every 50 ms; above it, after
// a third of the time left.
constexpr int64_t kShortSleepMs = 150;
constexpr int64_t kMinSleepMs = 50;

// Converts a stream time to microseconds, rounding down: 1 tick at 1/90000 is 11.1 us and gives
// 11. A missing timestamp becomes 0, so such a cue starts at the beginning of the source.
int64_t subtitleThreadToMicroseconds(int64_t value, AVRational timeBase) {
  if (value == AV_NOPTS_VALUE) return 0;
  return av_rescale_rnd(value, static_cast<int64_t>(timeBase.num) * 1000000, timeBase.den, AV_ROUND_DOWN);
}

}  // namespace

const char* RkSubtitleThread::messageName(int32_t type) {
  switch (type) {
    case MSG_PREPARE: return "MSG_PREPARE";
    case MSG_START: return "MSG_START";
    case MSG_PAUSE: return "MSG_PAUSE";
    case MSG_STOP: return "MSG_STOP";
    case MSG_RESET: return "MSG_RESET";
    case MSG_DESELECT_TRACKASYNC: return "MSG_DESELECT_TRACKASYNC";
    case MSG_GET_TRACKTEXT: return "MSG_GET_TRACKTEXT";
    default: return "UNKNOWN";  // the select message has no row of its own
  }
}

RkSubtitleThread::RkSubtitleThread(const RkSubtitleLoadParams& loadParams, int trackIndex,
                                   IRkSubtitleParserCallback* parserCallback,
                                   IRkSubtitleSendTextCallback* sendTextCallback, support::Clock* clock)
    : RkAVDataProcessThread("Subtitle", 0, 0, -1, RK_MEDIA_TYPE_SUBTITLE),
      m_clock(clock ? *clock : rkDefaultTimerClock()),
      m_trackIndex(trackIndex),
      m_parserCallback(parserCallback),
      m_sendTextCallback(sendTextCallback),
      m_url(loadParams.url),
      m_headers(loadParams.httpHeaders),
      m_logTag(tag() + std::to_string(trackIndex)) {
  // The packet must exist before the thread starts, since getNextSubtitle uses it without a check.
  m_packet = av_packet_alloc();
  startThread();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleThreadTag, "[%s] RkSubtitleThread api create thread.\n", m_logTag.c_str());
}

RkSubtitleThread::~RkSubtitleThread() {
  {
    // Setting the flag under the mutex keeps a wait from missing it between its test and its
    // sleep. The flag also makes interruptCallback break off blocking FFmpeg I/O, so that
    // stopThread() need not sit through a slow read.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_exiting = true;
    m_wakeCond.notify_all();
  }
  stopThread();
  // From here on the contexts are freed without a lock, so the thread must be stopped first.
  if (m_formatContext) {
    m_formatContext->interrupt_callback.callback = nullptr;
    avformat_close_input(&m_formatContext);
  }
  m_loaded = false;
  m_streams.clear();
  for (auto& entry : m_decoders) avcodec_free_context(&entry.second);
  m_decoders.clear();
  av_packet_free(&m_packet);
}

// FFmpeg asks this during blocking I/O, and 1 makes it give up. It locks m_stateMutex, which is
// not recursive, so opening or reading the source with that mutex held would deadlock.
int RkSubtitleThread::interruptCallback(void* opaque) {
  auto* self = static_cast<RkSubtitleThread*>(opaque);
  if (!self) return 0;
  std::lock_guard<std::mutex> lock(self->m_stateMutex);
  return (self->m_stopping || self->m_exiting) ? 1 : 0;
}

// Queues a message at the end of the normal list; n2 travels in nParam2 and carries the track
// index of a select. With sync set, the message is marked as one the caller waits for.
int RkSubtitleThread::post(int32_t type, bool sync, int32_t n2) {
  RkMessageQueue* queue = messageQueue();
  if (!queue) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  RkMessageQueue::MessageBlock block;
  block.msgType = type;
  block.bSync = sync;
  block.nParam2 = n2;
  return queue->postMessage(block, RkMessageQueue::kNormalList, RkMessageQueue::kAppend);
}

// m_posts counts messages posted and m_taken, raised in onMessage, those taken. While they differ
// a message is waiting, and callbackSubtitle cuts its waits short to let the thread handle it.
void RkSubtitleThread::onMessagePosted() {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  ++m_posts;
  m_wakeCond.notify_all();
}

int RkSubtitleThread::loadAsync() { return post(MSG_PREPARE, false); }

// The list is filled before m_prepared is set, so the check hides it until the decoders are set up
// too. A position in this list is the index that selectSubtitleTrackAsync expects.
std::vector<RkMediaTrackInfo> RkSubtitleThread::getTrackInfoList() {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  if (!m_prepared) return {};
  return m_tracks;
}

// Shares its cursor with the playback pass, so a call here moves that pass's cursor as well. The
// cue text comes back as decoded, without the ASS dialogue extraction that
// getSubtitleTrackTextFromUser does.
std::string RkSubtitleThread::getSubtitleTrackText(int64_t positionMs) {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return trackTextLocked(positionMs);
}

// Looks up the text with a cursor pair of its own, so queries at arbitrary positions leave the
// playback cursor where it is.
std::string RkSubtitleThread::getSubtitleTrackTextFromUser(int64_t positionMs) {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_prepared) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSubtitleThreadTag,
                  "[%s] RkSubtitleThread api get track text not success, thread not init.\n",
                  m_logTag.c_str());
      return {};
    }
    if (m_selectedStream < 0 || m_selectedStream >= static_cast<int>(m_streams.size())) m_selectedStream = 0;
    if (!m_streams.empty()) {
      StreamRecord& stream = m_streams[static_cast<size_t>(m_selectedStream)];
      // scanLocked only searches forward, so an earlier position needs a rewind. After a query at
      // 3500 ms, one at 1500 ms would otherwise start at the later cue and miss a cue lasting from
      // 1000 to 2000.
      if (positionMs < m_lastUserPositionMs) {
        stream.userReadIndex = 0;
        stream.userLastIndex = -1;
      }
      text = scanLocked(stream, stream.userReadIndex, stream.userLastIndex, positionMs);
    }
    m_lastUserPositionMs = positionMs;
    if (!text.empty()) text = RkSubtitleDecoder::extractAssDialogueText(text, m_assHeader);
    // Only the flag is set here; the post below does the waking, and doMyWork's wait then finds
    // m_wake true.
    m_wake = true;
  }
  post(MSG_GET_TRACKTEXT, false);
  if (!text.empty()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleThreadTag, "RkSubtitleThread api get text(pos:%lld) success:%s\n",
                static_cast<long long>(positionMs), text.c_str());
  }
  return text;
}

// Before prepare this does nothing and still returns 0. Otherwise the return value only tells
// whether the message was queued; whether the index was valid arrives later through
// onSubtitleSelectResult.
int RkSubtitleThread::selectSubtitleTrackAsync(int index) {
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_prepared) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSubtitleThreadTag,
                  "[%s] RkSubtitleThread api select track not success, thread not init.\n",
                  m_logTag.c_str());
      return 0;
    }
    m_wake = true;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleThreadTag, "[%s] RkSubtitleThread api select track(%d).\n", m_logTag.c_str(),
              index);
  return post(MSG_SELECT_TRACKASYNC, false, index);
}

int RkSubtitleThread::deselectSubtitleTrackAsync() {
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_prepared) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSubtitleThreadTag,
                  "[%s] RkSubtitleThread api deselect track not success, thread not init.\n", m_logTag.c_str());
      return 0;
    }
    m_wake = true;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleThreadTag, "[%s] RkSubtitleThread api deselect track.\n", m_logTag.c_str());
  return post(MSG_DESELECT_TRACKASYNC, false);
}

// Rewinds the cursors of the selected stream on the thread, in order with the other messages. The
// loaded cues stay, so nothing is read again.
int RkSubtitleThread::flush() {
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_prepared) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSubtitleThreadTag,
                  "[%s] RkSubtitleThread api flush not success, thread not init.\n",
                  m_logTag.c_str());
      return 0;
    }
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleThreadTag, "[%s] RkSubtitleThread api flush.\n", m_logTag.c_str());
  return post(MSG_RESET, false);
}

int RkSubtitleThread::start() {
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_prepared) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSubtitleThreadTag,
                  "[%s] RkSubtitleThread api start not success, thread not init.\n",
                  m_logTag.c_str());
      return 0;
    }
    // Set at once rather than in onMessage, because the thread takes no messages while doMyWork is
    // still loading, and getNextSubtitle looks at this flag during the load.
    m_playing = true;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleThreadTag, "[%s] RkSubtitleThread api start.\n", m_logTag.c_str());
  return post(MSG_START, false);
}

int RkSubtitleThread::pause() {
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_prepared) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSubtitleThreadTag,
                  "[%s] RkSubtitleThread api pause not success, thread not init.\n",
                  m_logTag.c_str());
      return 0;
    }
    m_playing = false;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleThreadTag, "[%s] RkSubtitleThread api pause.\n", m_logTag.c_str());
  return post(MSG_PAUSE, false);
}

// The flag goes first: it interrupts blocking I/O and ends the waits, so the thread can reach the
// synchronous MSG_STOP. Posted without it, the caller could be held up for as long as a read
// blocks.
int RkSubtitleThread::stop() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleThreadTag, "[%s] RkSubtitleThread api stop enter.\n", m_logTag.c_str());
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_stopping = true;
    m_wakeCond.notify_all();
  }
  post(MSG_STOP, true);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleThreadTag, "[%s] RkSubtitleThread api stop leave.\n", m_logTag.c_str());
  return 0;
}

int32_t RkSubtitleThread::onMessage(RkMessageQueue::MessageBlock& block) {
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Counted before the handling, so that m_posts and m_taken differ only by messages still in
    // the queue.
    ++m_taken;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleThreadTag, "[%s] got message(%s), bSync:%d\n", m_logTag.c_str(),
              messageName(block.msgType), block.bSync ? 1 : 0);
  switch (block.msgType) {
    case MSG_PREPARE: onPrepare(); break;
    case MSG_START:
      setThreadState(kRunning);
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleThreadTag, "[%s] onStart\n", m_logTag.c_str());
      break;
    case MSG_PAUSE:
      setThreadState(kIdle);
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleThreadTag, "[%s] onPause\n", m_logTag.c_str());
      break;
    case MSG_STOP: onStop(); break;
    case MSG_RESET: {
      std::lock_guard<std::mutex> lock(m_stateMutex);
      resetSelectedLocked();
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleThreadTag, "[%s] onFlush\n", m_logTag.c_str());
      break;
    }
    case MSG_SELECT_TRACKASYNC: onSelectTrackAsync(block.nParam2); break;
    case MSG_DESELECT_TRACKASYNC: onDeselectTrackAsync(); break;
    case MSG_GET_TRACKTEXT: break;  // the post only wakes the thread
    default: break;
  }
  return 0;
}

// Called without m_stateMutex held, so a listener may call methods of this object that lock it. A
// result of 0 means that the whole source was read, not just opened.
void RkSubtitleThread::reportLoadResult(int result) {
  if (m_parserCallback) m_parserCallback->onSubtitleLoadResult(m_trackIndex, result);
}

// Opens the source, lists its subtitle streams and opens the decoders. Failures of the open or the
// stream search are reported here; success is reported later, when doMyWork reaches the end of the
// source.
void RkSubtitleThread::onPrepare() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleThreadTag, "[%s] onPrepare\n", m_logTag.c_str());
  if (m_url.empty() || !m_parserCallback) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSubtitleThreadTag, "[%s] not init(url:%s, cb:%p)\n", m_logTag.c_str(),
                m_url.c_str(),
                static_cast<void*>(m_parserCallback));
    return;
  }
  if (m_formatContext) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kSubtitleThreadTag, "[%s] already prepared\n", m_logTag.c_str());
    return;
  }
  m_formatContext = avformat_alloc_context();
  if (!m_formatContext) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSubtitleThreadTag, "Failed to avformat_alloc_context()!!\n");
    reportLoadResult(RK_ERROR_GENERAL_NO_MEMORY);
    return;
  }
  // Installed before the open, so that stop() or the destructor can break off a connection attempt
  // too.
  m_formatContext->interrupt_callback.callback = &RkSubtitleThread::interruptCallback;
  m_formatContext->interrupt_callback.opaque = this;
  // The same options as every other open of a source: the headers, the
  // protocols the URL may reach (a network URL never local files) and a
  // checked TLS peer.
  RkFFmpegOptions openOptions;
  openOptions.m_url = m_url;
  for (const auto& header : m_headers) openOptions.m_headers.push_back({header.first, header.second});
  AVDictionary* options = nullptr;
  openOptions.fillOptions(&options);
  // On failure avformat_open_input frees the context and sets the pointer to null, so the error
  // path has nothing to close and a later MSG_PREPARE can try again.
  int ret = avformat_open_input(&m_formatContext, m_url.c_str(), nullptr, &options);
  // The open leaves the options it did not use in the dictionary, so it is freed on success and
  // failure alike.
  av_dict_free(&options);
  if (ret < 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSubtitleThreadTag, "Failed to open subtitle, url=%s\n", m_url.c_str());
    reportLoadResult(RkFFmpegWrapperUtils::AVErrorToRkError(ret));
    return;
  }
  if (avformat_find_stream_info(m_formatContext, nullptr) < 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSubtitleThreadTag, "Failed to find stream info in subtitle, url=%s\n",
                m_url.c_str());
    reportLoadResult(RK_ERROR_FFMPEG_STREAM_NOT_FOUND);
    return;
  }
  registerSubtitleStreams();
  for (unsigned i = 0; i < m_formatContext->nb_streams; ++i) {
    const AVStream* stream = m_formatContext->streams[i];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context) continue;
    // avcodec_alloc_context3 accepts a null codec, so a missing decoder is caught only here,
    // before avcodec_open2.
    if (avcodec_parameters_to_context(context, stream->codecpar) < 0 || !codec ||
        avcodec_open2(context, codec, nullptr) < 0) {
      // Packets of this stream are skipped when they come.
      RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kSubtitleThreadTag, "[%s] no decoder for stream %u\n", m_logTag.c_str(), i);
      avcodec_free_context(&context);
      continue;
    }
    m_decoders[stream->index] = context;
    // Written without the lock, but before m_prepared is set under it.
    // getSubtitleTrackTextFromUser checks m_prepared first and so sees the finished header. If
    // several streams have a header, the last one is kept.
    if (context->subtitle_header && context->subtitle_header_size > 0) {
      m_assHeader.assign(reinterpret_cast<const char*>(context->subtitle_header),
                         static_cast<size_t>(context->subtitle_header_size));
    }
  }
  std::lock_guard<std::mutex> lock(m_stateMutex);
  // start() is refused until m_prepared is set, so this reset cannot undo a start that was
  // accepted. m_prepared comes last because it opens the public calls.
  m_playing = false;
  setThreadState(kRunning);
  m_prepared = true;
}

// Adds to m_streams and m_tracks in step, so one index fits both. With audio as stream 0 and
// subtitles as streams 1 and 2, track index 1 means stream 2. A stream for which the container
// gives the id -1 is left out of both lists.
void RkSubtitleThread::registerSubtitleStreams() {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  for (unsigned i = 0; i < m_formatContext->nb_streams; ++i) {
    const AVStream* stream = m_formatContext->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
    m_container.addStream(stream);
    if (m_container.m_currentStreamId == -1) continue;
    StreamRecord record;
    record.streamId = m_container.m_currentStreamId;
    m_streams.push_back(record);
    RkMediaTrackInfo info;
    info.trackType = RkMediaTrackInfo::kSubtitle;
    info.name = m_container.description();
    m_tracks.push_back(info);
  }
}

// Reads one packet and stores its text as cues. Returns 0 also for a packet that was skipped or
// gave no text, so such packets do not use up the retries in doMyWork; the end of the source and
// errors have codes of their own.
int RkSubtitleThread::getNextSubtitle() {
  av_packet_unref(m_packet);
  int ret = av_read_frame(m_formatContext, m_packet);
  if (ret < 0) {
    if (ret == AVERROR_EOF) return RK_ERROR_GENERAL_EOF;
    if (ret == FFERRTAG('S', 'T', 'M', 'E')) return RK_ERROR_FFMPEG_STREAM_ERROR;
    return RK_ERROR_GENERAL_FAILED;
  }
  auto decoder = m_decoders.find(m_packet->stream_index);
  if (decoder == m_decoders.end()) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kSubtitleThreadTag, "[%s] no decoder for the packet of stream %d, skipped\n",
                m_logTag.c_str(), m_packet->stream_index);
    av_packet_unref(m_packet);
    return 0;
  }
  AVSubtitle subtitle{};
  int got = 0;
  ret = avcodec_decode_subtitle2(decoder->second, &subtitle, &got, m_packet);
  if (ret < 0) {
    if (got) avsubtitle_free(&subtitle);
    av_packet_unref(m_packet);
    if (ret == FFERRTAG('S', 'T', 'M', 'E')) return RK_ERROR_FFMPEG_STREAM_ERROR;
    return ret == AVERROR_EOF ? RK_ERROR_GENERAL_EOF : RK_ERROR_GENERAL_FAILED;
  }
  if (!got) RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, kSubtitleThreadTag, "No subtitle could be decompressed...\n");
  const AVRational timeBase = m_formatContext->streams[m_packet->stream_index]->time_base;
  bool lastMade = false;
  Cue lastCue;
  for (unsigned i = 0; got && i < subtitle.num_rects; ++i) {
    const AVSubtitleRect* rect = subtitle.rects[i];
    const char* text = rect->type == SUBTITLE_ASS ? rect->ass : rect->type == SUBTITLE_TEXT ? rect->text : nullptr;
    // Reset for each rectangle, so lastMade ends up true only if the last one held text.
    lastMade = false;
    if (!text) {
      RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kSubtitleThreadTag, "Only text subtitle supported now(val=%d)...\n",
                  static_cast<int>(rect->type));
      continue;
    }
    Cue cue;
    // The string's own length: a longer declared length would read past it.
    cue.text = text;
    // Start and length come from the packet, so all rectangles of one packet get the same time
    // range. A duration of 0 makes the end equal the start, and scanLocked never reports such a
    // cue.
    cue.ptsUs = subtitleThreadToMicroseconds(m_packet->pts, timeBase);
    cue.durationUs = subtitleThreadToMicroseconds(m_packet->duration, timeBase);
    // Locked for each cue, not for the whole load, so that callers can query the cues loaded so
    // far.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    for (StreamRecord& record : m_streams) {
      if (record.streamId != m_packet->stream_index) continue;
      record.cues.push_back(cue);
      break;
    }
    lastCue = cue;
    lastMade = true;
  }
  // The cues hold copies of the text, so the decoded subtitle can go now.
  if (got) avsubtitle_free(&subtitle);
  av_packet_unref(m_packet);
  if (m_sendTextCallback && lastMade) {
    const int64_t position = m_sendTextCallback->getCurrentPositionMs();
    const int64_t start = lastCue.ptsUs / 1000;
    const int64_t end = (lastCue.ptsUs + lastCue.durationUs) / 1000;
    bool playing;
    {
      std::lock_guard<std::mutex> lock(m_stateMutex);
      playing = m_playing;
    }
    // While not playing, no callbackSubtitle pass sends text, so a cue under the current position
    // is sent as soon as it is read. The end is exclusive: a cue from 2000 to 3500 ms is sent at
    // 3499 but not at 3500.
    if (start <= position && position < end && !lastCue.text.empty() && !playing) {
      m_sendTextCallback->onSubtitleText(RkSubtitleDecoder::extractAssDialogueText(lastCue.text, m_assHeader));
    }
  }
  return 0;
}

// The first pass loads the source in one go; later passes go straight to the second half. m_loaded
// and m_readRetries are used without the lock because only this thread touches them while it runs.
void RkSubtitleThread::doMyWork() {
  bool exiting;
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    exiting = m_exiting;
  }
  while (!m_loaded && m_readRetries > 0 && !exiting) {
    const int result = getNextSubtitle();
    if (result == 0) {
      // Each good read restores the full count, so only failures in a row end the load.
      m_readRetries = kReadRetries;
    } else if (result == RK_ERROR_GENERAL_EOF) {
      reportLoadResult(0);
      m_loaded = true;
      break;
    } else {
      RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kSubtitleThreadTag,
                  "Error in getNextSubtitlePacket!! val=%d,try_again cnt=%d\n", result,
                  m_readRetries);
      // The load is reported as failed once, on the last retry. With the count at 0, later passes
      // neither read nor run callbackSubtitle.
      if (--m_readRetries == 0) reportLoadResult(result);
    }
    std::lock_guard<std::mutex> lock(m_stateMutex);
    exiting = m_exiting;
  }
  std::unique_lock<std::mutex> lock(m_stateMutex);
  if (m_sendTextCallback && m_loaded && m_readRetries > 0) {
    callbackSubtitle(lock);
    return;
  }
  // Reached without a text callback or after a failed load. There is no text to send then, so the
  // thread sleeps instead of spinning through empty passes.
  m_wakeCond.wait(lock, [&] { return m_wake || m_exiting || m_stopping; });
  m_wake = false;
}

// One playback pass: finds the text for the position, sends it if it changed, then sleeps. Enters
// and leaves with m_stateMutex held, and calls m_sendTextCallback under it, so the receiver must
// not call back into methods that lock it.
void RkSubtitleThread::callbackSubtitle(std::unique_lock<std::mutex>& lock) {
  bool waited = false;
  while (!m_playing && !m_exiting && !m_stopping) {
    // A waiting message must be handled: the pass ends and the loop takes it.
    if (m_posts != m_taken) return;
    m_wakeCond.wait(lock);
    waited = true;
  }
  // After a wait for playback the pass skips its closing sleep, so the position is looked at again
  // straight away.
  if (waited) m_woken = true;
  if (m_exiting || m_stopping) return;
  const int64_t position = m_sendTextCallback->getCurrentPositionMs();
  // The position went back, for example after a seek, and the cursor only moves forward, so the
  // search must begin again at the first cue.
  if (position < m_lastPositionMs) resetSelectedLocked();
  m_lastPositionMs = position;
  std::string text = trackTextLocked(position);
  int64_t sleepMs;
  const StreamRecord* stream =
      m_selectedStream >= 0 && m_selectedStream < static_cast<int>(m_streams.size()) ? &m_streams[m_selectedStream]
                                                                                    : nullptr;
  if (!text.empty()) {
    text = RkSubtitleDecoder::extractAssDialogueText(text, m_assHeader);
    // Non-empty text comes only from a hit, and a hit sets lastIndex, so stream and index are
    // valid here.
    const Cue& cue = stream->cues[static_cast<size_t>(stream->lastIndex)];
    sleepMs = (cue.ptsUs + cue.durationUs) / 1000 - position;
  } else if (stream && stream->readIndex == stream->lastIndex) {
    sleepMs = 0;
  } else if (stream && stream->readIndex < static_cast<int>(stream->cues.size())) {
    // In a gap this is the time until the next cue. After the last cue readIndex stays on it, the
    // result is negative, and the wait below becomes 50 ms.
    sleepMs = stream->cues[static_cast<size_t>(stream->readIndex)].ptsUs / 1000 - position;
  } else {
    sleepMs = -position;
  }
  // Sent only on a change; the empty text goes out once when a cue ends, which tells the receiver
  // to show nothing.
  if (text != m_lastText) {
    m_lastText = text;
    m_sendTextCallback->onSubtitleText(text);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleThreadTag,
                "subtitle output text=%s,curPosMs=%lld,sleepTimeMs=%lld,index=%d\n",
                text.empty() ? "NULL" : text.c_str(), static_cast<long long>(position),
                static_cast<long long>(sleepMs), stream ? stream->lastIndex : -1);
  }
  if (!m_woken) {
    // With 900 ms left the waits run 300, 200, then 133 ms, each from a fresh position, so a seek
    // or speed change is noticed before the cue ends. At 150 ms or less, or below zero, the wait
    // is 50 ms.
    const int64_t waitMs = (sleepMs < 0 || sleepMs <= kShortSleepMs) ? kMinSleepMs : static_cast<int64_t>(sleepMs / 3.0);
    const int64_t deadline = m_clock.nowUs() + waitMs * 1000;
    // Other notifications only repeat the wait, with the same deadline; a new message, stop or
    // exit ends it early.
    while (m_posts == m_taken && !m_exiting && !m_stopping) {
      if (m_clock.waitUntil(m_wakeCond, lock, deadline)) break;
    }
  }
  m_woken = false;
}

// The caller holds m_stateMutex. A selection out of range falls back to stream 0, even when there
// are no streams, which is why callbackSubtitle checks the range again.
std::string RkSubtitleThread::trackTextLocked(int64_t positionMs) {
  if (m_selectedStream < 0 || m_selectedStream >= static_cast<int>(m_streams.size())) m_selectedStream = 0;
  if (m_streams.empty()) return {};
  StreamRecord& stream = m_streams[static_cast<size_t>(m_selectedStream)];
  return scanLocked(stream, stream.readIndex, stream.lastIndex, positionMs);
}

// Searches forward from readIndex and needs cues in order of start time, since it stops at the
// first one that starts later. With cues 1000-2000 and 3000-4000, position 2500 passes the first,
// stops at the second and returns nothing; 3000 then hits it. Where cues overlap, the earliest one
// still running wins.
std::string RkSubtitleThread::scanLocked(StreamRecord& stream, int& readIndex, int& lastIndex, int64_t positionMs) {
  if (stream.cues.empty()) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kSubtitleThreadTag, "no track(%d) subtitle...\n", m_selectedStream);
    return {};
  }
  const int count = static_cast<int>(stream.cues.size());
  if (readIndex >= count) {
    RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, kSubtitleThreadTag, "end of track(%d) subtitle...\n", m_selectedStream);
    return {};
  }
  int index = readIndex;
  int hit = -1;
  for (; index < count; ++index) {
    const Cue& cue = stream.cues[static_cast<size_t>(index)];
    const int64_t start = cue.ptsUs / 1000;
    const int64_t end = (cue.ptsUs + cue.durationUs) / 1000;
    if (start > positionMs) break;
    if (positionMs >= end) continue;
    hit = index;
    break;
  }
  // Past the end the cursor stays on the last cue, so cues appended later in the load are still
  // found.
  readIndex = index < count ? index : count - 1;
  if (hit >= 0) {
    lastIndex = hit;
    return stream.cues[static_cast<size_t>(hit)].text;
  }
  if (lastIndex != -1) RK_CORE_LOG(RK_LOG_LEVEL_VERBOSE, kSubtitleThreadTag, "Maybe no dialogue right now :)\n");
  lastIndex = -1;
  return {};
}

// The caller holds m_stateMutex. Rewinds both the playback and the user cursor, but only of the
// selected stream; -1 means that no cue is current.
void RkSubtitleThread::resetSelectedLocked() {
  if (m_selectedStream < 0 || m_selectedStream >= static_cast<int>(m_streams.size())) return;
  StreamRecord& stream = m_streams[static_cast<size_t>(m_selectedStream)];
  stream.readIndex = 0;
  stream.lastIndex = -1;
  stream.userReadIndex = 0;
  stream.userLastIndex = -1;
}

void RkSubtitleThread::onSelectTrackAsync(int index) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleThreadTag, "[%s] onSelectTrackAsync,idx=%d\n", m_logTag.c_str(), index);
  int result = 0;
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // The cast turns a negative index into a huge one, -1 into 4294967295, so one comparison
    // rejects both ends. A rejected index leaves the old selection in place.
    if (static_cast<unsigned>(index) < m_streams.size()) {
      m_selectedStream = index;
      // The stream may have been played before, leaving its cursor beyond the current position.
      resetSelectedLocked();
    } else {
      result = RK_ERROR_GENERAL_FAILED;
    }
  }
  if (m_parserCallback) m_parserCallback->onSubtitleSelectResult(m_trackIndex, result, index);
}

void RkSubtitleThread::onDeselectTrackAsync() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleThreadTag, "[%s] onDeselectTrackAsync\n", m_logTag.c_str());
  if (m_sendTextCallback) m_sendTextCallback->onSubtitleText("");
}

void RkSubtitleThread::onStop() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleThreadTag, "[%s] onStop\n", m_logTag.c_str());
  // A stop taken between a successful open and the first read pass (messages
  // go before the work) would end the thread with the load never answered.
  bool prepared;
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    prepared = m_prepared;
  }
  // Skips a load already answered: m_loaded is set at the end of the source, and the count is 0
  // after a reported failure. Setting it to 0 here also keeps doMyWork from reading and reporting
  // again.
  if (prepared && !m_loaded && m_readRetries > 0) {
    m_readRetries = 0;
    reportLoadResult(RK_ERROR_GENERAL_FAILED);
  }
  if (m_sendTextCallback) m_sendTextCallback->onSubtitleText("");
  if (m_formatContext) m_formatContext->interrupt_callback.callback = nullptr;
  setThreadState(kExit);
}
