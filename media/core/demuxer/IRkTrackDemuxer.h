// One track of a data source (a single URL or a composition of clips) read as
// one continuous packet stream on the track's timeline. The demuxer thread is
// its only caller; every call comes from that thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/core/utils/RkDataSourceDes.h"

class IRkDemuxerEventCallback;
class IRkDemuxerInterruptCallback;
class IRkDemuxerPollStateCallback;
class RkAVDataStartingEvent;
class RkPacketWrapper;

enum RkSeekMode : int32_t {
  SEEK_MODE_DEFAULT = 0,
  SEEK_MODE_PREVIOUS_KEY_FRAME = 1,
  SEEK_MODE_NEXT_KEY_FRAME = 2,
  SEEK_MODE_ACCURATE_POSITION = 3,
  SEEK_MODE_NEXT_CLIP = 4,
};
// The mode's name, "unknown" for any other value.
const char* getSeekModeName(int seekMode);

// Track types given to open (and used by the demuxer thread).
enum RkTrackDemuxerTrackType : int32_t {
  RK_TRACK_DEMUXER_TRACK_VIDEO = 0,
  RK_TRACK_DEMUXER_TRACK_AUDIO = 1,
  RK_TRACK_DEMUXER_TRACK_AV = 2,
  RK_TRACK_DEMUXER_TRACK_SUBTITLE = 4,
};

// One stream of a clip as the player lists it.
struct RkDemuxerTrackInfo {
  int32_t streamIndex = -1;
  int32_t uniqueId = -1;  // assigned by the demuxer thread and the player
  std::string comment;
  std::string language;
  bool selected = false;
  std::string hlsComment;
  std::string hlsLanguage;
  std::string hlsGroupId;
  std::string hlsResolution;
  std::string hlsCodecs;
  float hlsFrameRate = -1.0f;
  int64_t hlsBandwidth = -1;
  // The second attribute block (four texts, five ints and one further int);
  // no demuxer of this system provides one.
  std::string secondTexts[4];
  int32_t secondInts[6] = {0, 0, 0, 0, 0, 0};
  int32_t mediaType = -1;
  int32_t attributeKind = 0;  // 0 none, 1 HLS tag copied, 2 second block copied
};

// One program (HLS variant) of the current clip.
struct RkProgramInfo {
  int32_t active = 0;
  int32_t programId = -1;
  int64_t bandwidth = 0;
  std::string url;
  std::string resolution;
};

struct RkTrackDemuxerAudioParams {
  int32_t audioCodecID = 0;
  int32_t audioBitRate = 0;
  int32_t audioProfile = 0;
  int32_t audioLevel = 0;
  int32_t audioSampleRate = 0;
  int32_t audioChannelNum = 0;
  std::vector<RkDemuxerTrackInfo> tracks;
};

struct RkTrackDemuxerVideoParams {
  int32_t videoCodecID = 0;
  int32_t videoWidth = 0;
  int32_t videoHeight = 0;
  int32_t videoProfile = 0;
  int32_t videoLevel = 0;
  int32_t videoBitRate = 0;
  int32_t videoRotate = 0;
  int32_t videoFrameRate = 0;
  int32_t videoAspectNum = 0;
  int32_t videoAspectDen = 0;
  int32_t videoColorSpace = 0;
  std::vector<RkDemuxerTrackInfo> tracks;
};

struct RkTrackDemuxerSubtitleParams {
  int32_t subtitleCodecID = 0;
  std::vector<RkDemuxerTrackInfo> tracks;
};

enum RkContainerType : int32_t {
  RK_CONTAINER_TYPE_NOT_HLS = 0,
  RK_CONTAINER_TYPE_HLS_SEPARATE_STREAMS = 1,
  RK_CONTAINER_TYPE_HLS = 20,
};

struct RkTrackDemuxerContainerParams {
  std::string containerFormat;
  int32_t containerType = RK_CONTAINER_TYPE_NOT_HLS;
};

class IRkTrackDemuxer {
 public:
  // Filled by the demuxer thread and copied whole by open. Fields marked
  // "thread" are carried for the demuxer thread and not read here.
  struct Config {
    int64_t startPosUs = 0;
    int32_t nStartPosSeekMode = 0;
    int32_t nStartSeqNum = 0;
    int64_t maxAnalyzeDurationUs = 0;
    int64_t nPreLoadPacketDurationUs = 0;       // thread
    int64_t bufferPacketDurationUs = 0;         // the clip demuxer's DTS jitter
    int64_t minBufferingPacketDurationUs = 1000000;  // thread
    int64_t minBufferingTimeUs = 0;             // thread
    int64_t maxBufferingTimeUs = INT64_MIN;     // thread
    int32_t reduceLiveLatencyMode = 0;          // thread
    int64_t reduceLiveLatencyThresholdUs = 0;   // thread
    float reduceLiveLatencyRate = 1.0f;         // thread
    int32_t nTCPTimeoutInMilliSec = -1;
    int32_t nTCPRetryCount = -1;
    bool bKeepOriginalPts = false;
    std::vector<std::string> hlsCallbackTags;
    bool bEnableSwitchBySegment = false;           // thread
    int64_t dataSourceSwitchMinBufferDurationUs = 1000000;  // thread
    int64_t dataSourceSwitchTimeOutUs = 3000000;   // thread
    int32_t nOpenParam = 0;
    IRkDemuxerEventCallback* pDemuxEventCb = nullptr;            // not owned
    IRkDemuxerInterruptCallback* pDemuxerInterruptCb = nullptr;  // not owned
    void* pDemuxerAuxCb = nullptr;
    IRkDemuxerPollStateCallback* pPollStateCb = nullptr;  // thread
    std::vector<RkDataSourceTrack> separateAudioTracks;  // thread
    int32_t startAudioUniqueId = -1;                      // thread
    int32_t startAudioSwitchIndex = 0;                    // thread
    int32_t reservedInts[3] = {0, 0, 0};
    bool bUseSeparateAudioTrack = false;
    int64_t reservedLong = 15000000;  // thread
    int32_t nDemuxerType = -1;        // -1 chooses by URL
    int32_t nProgramIdx = -1;
    int32_t programPreferredResolution = -1;
    int64_t programPreferredBandwidth = -1;
    std::vector<int32_t> specSeiTypes;

    // The named fields as "name:value" lines; logs it under `callerTag`.
    std::string dump(const char* callerTag) const;
  };

  // Track and clip times (insert time, clip start, end, duration, play and
  // loop play time) and the start position must lie within
  // +-kMaxTrackTimeUs (2^53 us, about 285 years); open refuses others with
  // RK_ERROR_GENERAL_INVALID_ARG, so that no sum or difference of them can
  // leave 64 bits. Times a clip's file reports are summed with saturation.
  static constexpr int64_t kMaxTrackTimeUs = int64_t{1} << 53;

  virtual ~IRkTrackDemuxer() = default;
  virtual int open(const RkDataSourceTrack& track, int trackType, const Config& config,
                   RkAVDataStartingEvent& startingEvent) = 0;
  virtual int close() = 0;
  virtual int seek(int64_t positionUs, int seekMode) = 0;
  // 0 with a packet or a wrapper of the track's own; RK_ERROR_GENERAL_EOF at
  // the end (with the end-of-stream wrapper); another code on a read failure.
  virtual int getNextPacket(RkPacketWrapper& out) = 0;
  virtual void getAudioParams(RkTrackDemuxerAudioParams& out) = 0;
  virtual void getVideoParams(RkTrackDemuxerVideoParams& out) = 0;
  virtual void getSubtitleParams(RkTrackDemuxerSubtitleParams& out) = 0;
  virtual void getContainerParams(RkTrackDemuxerContainerParams& out) = 0;
  virtual void getProgramInfos(std::vector<RkProgramInfo>& out) = 0;
  virtual void selectProgram(int programIndex, int switchId) = 0;
  virtual int getDuration(int64_t& out) = 0;
  virtual int getFrameDurationUs(int64_t& out, int mediaType) = 0;
  virtual void setLoopback(bool enable, int64_t loopStartUs, int64_t loopEndUs) = 0;
  virtual void setOptionLong(int optionId, int64_t value, int64_t secondValue) = 0;
  virtual int setIntPair(int value, const int* secondValue) = 0;
  virtual void setUseSeparateAudioTrack(bool use) = 0;
  virtual int selectInternalAudioTrack(int mediaType, int streamIndex, int switchIndex) = 0;
  virtual int deselectAllInternalAudioTracks() = 0;
  virtual int selectTrack(int mediaType, int streamIndex, int switchIndex) = 0;
  virtual int deselectTrack(int mediaType, int streamIndex) = 0;
};

// Option ids of setOptionLong.
inline constexpr int RK_TRACK_DEMUXER_OPTION_SKIP_END_TIME = 0;
