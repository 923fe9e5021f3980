// The low-level demuxer of the media core: one instance reads one source (a
// clip of a track or an external subtitle file) and hands out the core's own
// packet records. All calls come from one owner thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/core/utils/RkMediaRecords.h"

class IRkDemuxerInterruptCallback;
class RkStream;
struct RkProgram;

// The record getProperty fills; every field is zeroed first.
struct RkDemuxerPropertyValue {
  bool flag = false;
  int32_t reserved0 = 0;
  int64_t value = 0;
  int32_t reserved1 = 0;
};

enum RkDemuxerPropertyId : int32_t {
  // int64: the start position the demuxer has already applied.
  RK_DEMUXER_PROPERTY_APPLIED_START_POS = 1,
  RK_DEMUXER_PROPERTY_RESERVED = 3,
  // int64: start time of the timeline.
  RK_DEMUXER_PROPERTY_TIMELINE_START = 4,
  // flag: the HLS source delivers its media types in separate streams.
  RK_DEMUXER_PROPERTY_HLS_SEPARATE_STREAM = 5,
  // int64: the start timestamp of such a source.
  RK_DEMUXER_PROPERTY_HLS_SEPARATE_START_TIMESTAMP = 6,
  // int64 in us, with flag set when known: where the selected audio and video
  // start to play, encoder priming skipped (a stream's first packets may lie
  // before it: a Vorbis or Opus pre-roll, an MP3 encoder delay).
  RK_DEMUXER_PROPERTY_MEDIA_START = 7,
};

// Seek mode bit of Config::startPosSeekMode: the start position is applied as
// an HLS sequence number.
inline constexpr int32_t RK_DEMUXER_START_POS_AS_SEQUENCE = 0x10;

class IRkDemuxer {
 public:
  struct HttpHeader {
    std::string name;
    std::string value;
  };

  struct OpenParams {
    int32_t openParam = 0;  // copied, not used by the FFmpeg demuxer
    std::string url;        // path or URL given to FFmpeg
    // How packets are marked for decryption: 2 whole-sample records for a
    // hardware decryptor, 3 SAMPLE-AES subsample maps, other values nothing.
    int32_t encryptionType = 0;
    int32_t reserved = 0;
    std::string rtcServerUrl;     // copied only
    int32_t rtcSdpExchangeType = 0;  // copied only
    std::vector<HttpHeader> headers;
  };

  struct Config {
    int32_t firstValue = -1;  // copied only
    int64_t maxAnalyzeDurationUs = 0;
    int32_t tcpTimeoutMs = 5000;
    int32_t tcpRetryCount = 5;
    int32_t startSeqNum = 0;
    std::vector<int32_t> reservedList;  // copied only
    int64_t startPosUs = 0;
    int32_t startPosSeekMode = 0;
    int64_t maxDtsJitterUs = 0;
    int32_t programPreferredStartIndex = -1;
    int32_t programPreferredResolution = -1;
    int64_t programPreferredBandwidth = -1;
    std::vector<std::string> hlsCallbackTags;
    std::string preferredMixedParams[3];  // video, audio, subtitle
    std::vector<int32_t> specSeiTypes;
  };

  virtual ~IRkDemuxer() = default;
  virtual int reservedA() = 0;
  virtual int reservedB(void* first, void* second) = 0;
  virtual int getProperty(int32_t id, RkDemuxerPropertyValue* out) = 0;
  virtual int setAuxCallback(void* callback) = 0;
  virtual int setInterruptCallback(IRkDemuxerInterruptCallback* callback) = 0;
  virtual int configure(const Config& config) = 0;
  virtual int open(const OpenParams& params) = 0;
  virtual int close() = 0;
  virtual int seek(int64_t positionUs, int32_t flags) = 0;
  virtual int updateStreams() = 0;
  // 0 with a packet; RK_ERROR_GENERAL_TRY_AGAIN when the packet was dropped
  // (read again; the out pointer may still hold it and the caller releases it);
  // RK_ERROR_GENERAL_EOF at the end; else an error. The caller owns what
  // *packet receives.
  virtual int readOnePacket(RkPacket** packet) = 0;
  virtual int getFormatName(std::string& out) = 0;
  virtual int64_t getDurationUs() = 0;
  virtual bool hasStream(int32_t mediaType) = 0;
  virtual RkStream* getCurrentStream(int32_t mediaType) = 0;
  virtual const std::vector<RkStream*>& getStreams() = 0;
  virtual int selectStream(int32_t mediaType, int32_t& streamIndex) = 0;
  virtual int getCurrentStreamIndex(int32_t mediaType) = 0;
  virtual int deselectStream(int32_t mediaType, int32_t streamIndex) = 0;
  virtual int deselectAllStreams(int32_t mediaType) = 0;
  virtual const std::vector<std::shared_ptr<RkProgram>>& getPrograms() = 0;
  virtual int selectProgram(int32_t programIndex) = 0;
  virtual int reservedC(void* argument) = 0;
  virtual int getCurrentProgramIndex() = 0;
};

// Every type (-1 included) gives an FFmpeg demuxer; null only when it cannot be
// allocated. The caller owns and deletes the result.
IRkDemuxer* createRkFFmpegDemuxer(int demuxerType);
