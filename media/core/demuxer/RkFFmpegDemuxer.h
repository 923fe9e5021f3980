// The media core's demuxer over FFmpeg's libavformat: opens a file, an HTTP
// URL or an HLS playlist and hands out the core's own packets, with a
// current/next stream per media type (a newly selected stream takes over at a
// packet boundary, its first packet marked), HLS variants as programs,
// packet durations, encryption maps and SEI side data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/core/demuxer/IRkDemuxer.h"
#include "media/core/demuxer/RkAVStreamContainer.h"
#include "media/core/demuxer/RkFFmpegOptions.h"
#include "media/core/demuxer/RkPacketDurationCalculator.h"
#include "media/core/demuxer/RkProgram.h"
#include "media/core/demuxer/RkSampleAesParser.h"
#include "media/core/demuxer/RkTimestampCalculator.h"

struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;
struct AVPacket;
struct AVProgram;
struct AVStream;
class RkFFmpegProgramInfo;
struct RkStreamHlsTag;

class RkFFmpegDemuxer : public IRkDemuxer {
 public:
  // An open is bounded: it fails with RK_ERROR_FFMPEG_TIMEOUT past its
  // deadline (kDefaultOpenDeadlineUs, or the TCP time-out times its attempts
  // when that is longer) and with RK_ERROR_FFMPEG_INVALID_DATA past
  // kMaxOpenLoads URL loads (playlists and segments), which an HLS master
  // naming itself or another master would otherwise exceed forever. After the
  // open, loads (a live playlist's refreshes, segments) are not counted.
  static constexpr int64_t kDefaultOpenDeadlineUs = 60 * 1000 * 1000;
  static constexpr int kMaxOpenLoads = 256;

  RkFFmpegDemuxer();
  ~RkFFmpegDemuxer() override;
  RkFFmpegDemuxer(const RkFFmpegDemuxer&) = delete;
  RkFFmpegDemuxer& operator=(const RkFFmpegDemuxer&) = delete;

  int reservedA() override { return 0; }
  int reservedB(void*, void*) override { return 0; }
  int getProperty(int32_t id, RkDemuxerPropertyValue* out) override;
  int setAuxCallback(void*) override { return 0; }
  int setInterruptCallback(IRkDemuxerInterruptCallback* callback) override;
  int configure(const Config& config) override;
  int open(const OpenParams& params) override;
  int close() override;
  int seek(int64_t positionUs, int32_t flags) override;
  int updateStreams() override;
  int readOnePacket(RkPacket** packet) override;
  int getFormatName(std::string& out) override;
  int64_t getDurationUs() override;
  bool hasStream(int32_t mediaType) override;
  RkStream* getCurrentStream(int32_t mediaType) override;
  const std::vector<RkStream*>& getStreams() override { return m_streams; }
  int selectStream(int32_t mediaType, int32_t& streamIndex) override;
  int getCurrentStreamIndex(int32_t mediaType) override;
  int deselectStream(int32_t mediaType, int32_t streamIndex) override;
  int deselectAllStreams(int32_t mediaType) override;
  const std::vector<std::shared_ptr<RkProgram>>& getPrograms() override { return m_programs; }
  int selectProgram(int32_t programIndex) override { return doSelectProgram(programIndex); }
  int reservedC(void*) override { return 0; }
  int getCurrentProgramIndex() override;
  int doSelectProgram(int32_t programIndex);

  // The per-packet selection step: 0 when the packet is delivered,
  // RK_ERROR_GENERAL_TRY_AGAIN when it is dropped (a stream that is neither
  // current nor taking over).
  int updateAVStreamInfo(RkPacket* packet);
  // False for a lone H.264 picture parameter set sent as a packet of its own.
  static bool isValidVideoDataPacket(const RkPacket* packet);

  // The stream description records (the demuxer's own, rebuilt on
  // updateStreams); public for the track demuxer and tests.
  RkStream* createRkStreamFromAVStream(const AVStream* stream);
  static RkStreamHlsTag* getRkStreamHlsTag(const AVStream* stream);
  void buildAVStreamContainers();
  void apendAVStreamContainer(int32_t streamIndex);
  void releaseStreams();
  int buildPrograms();
  void readHlsSeparateStreamInfo(const AVFormatContext* context);
  RkAVStreamContainer& container(int32_t mediaType);
  const RkFFmpegOptions& options() const { return m_options; }
  const std::vector<std::shared_ptr<RkFFmpegProgramInfo>>& programInfos() const { return m_programInfos; }

 private:
  static int interruptCallback(void* opaque);
  static int countedIoOpen(AVFormatContext* context, AVIOContext** pb, const char* url, int flags,
                           AVDictionary** options);
  int openAVFormat();
  int avPacketToRkPacket(const AVPacket* avPacket, RkPacket** out);
  void addSeiSideData(RkPacket* packet);
  int doSelectStream(int32_t mediaType, int32_t& streamIndex);
  int updateFFmpegDiscardFlag(int32_t mediaType, int32_t streamIndex, int discard);
  void checkAndHandleSelectingStream();
  bool isHlsSource();
  int replaceWithCallbackError(int result, const char* what);
  // The media start of RK_DEMUXER_PROPERTY_MEDIA_START; false when unknown.
  bool mediaStartUs(int64_t* out) const;

  OpenParams m_openParams;
  Config m_config;
  IRkDemuxerInterruptCallback* m_interruptCallback = nullptr;
  bool m_closed = false;
  int m_callbackErrorCode = 0;
  // The bounds of a running open (see kMaxOpenLoads).
  bool m_opening = false;
  int m_openLoads = 0;
  int64_t m_openDeadlineUs = 0;
  int (*m_defaultIoOpen)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
  RkFFmpegOptions m_options;
  bool m_hlsSeparateStream = false;
  int64_t m_hlsSeparateStartTimestamp = INT64_MIN;
  AVFormatContext* m_formatContext = nullptr;
  char m_errorText[64] = {};
  RkAVStreamContainer m_video;
  RkAVStreamContainer m_audio;
  RkAVStreamContainer m_subtitle;
  RkAVStreamContainer m_none;  // answers for types without a container; always empty
  std::vector<RkStream*> m_streams;
  std::vector<std::shared_ptr<RkFFmpegProgramInfo>> m_programInfos;
  std::vector<std::shared_ptr<RkProgram>> m_programs;
  std::shared_ptr<RkFFmpegProgramInfo> m_selectedProgramInfo;
  int64_t m_appliedStartPosUs = INT64_MIN;
  int64_t m_timelineStartUs = INT64_MIN;
  int64_t m_lastAudioDts = INT64_MIN;
  // The audio stream that was current until a deselection, while no packet
  // has been read since (-1 otherwise). Selecting it again then continues it
  // rather than starting a new stream: nothing of it was skipped, so the
  // decoder has no reason to start over.
  int32_t m_audioDeselectedIntact = -1;
  bool m_seekBeyondDuration = false;
  RkTimestampCalculator m_timestampCalculator;
  RkSampleAesParser m_sampleAesParser;
  RkPacketDurationCalculator m_durationCalculator;
  bool m_passDurationNoted = false;
};
