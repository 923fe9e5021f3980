// The parameter objects that player messages own. A block deletes its object
// with itself; a reader recovers the class with dynamic_cast and treats a
// mismatch as a missing object. Objects that carry a stage's record hold that
// very record type, so nothing is converted on the way to the worker.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "media/core/demuxer/IRkTrackDemuxer.h"
#include "media/core/player/RkPlayerInitConfig.h"
#include "media/core/renderer/RkRendererParams.h"
#include "media/core/subtitle/RkSubtitleRenderParams.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkMessageQueue.h"

// HTTP headers in the order of the caller's map.
using RkHttpHeaderList = std::vector<std::pair<std::string, std::string>>;

class RkPlayerMessageParamsInitConfig : public IRkMessageParamsObject {
 public:
  RkPlayerInitConfig initConfig;
};

class RkPlayerMessageParamsDataSource : public IRkMessageParamsObject {
 public:
  std::string url;  // the definition id for a definition switch
  RkHttpHeaderList httpHeaders;
};

class RkPlayerMessageParamsFFmpegFilter : public IRkMessageParamsObject {
 public:
  std::string params;
};

class RkPlayerMessageParamsOptionObjectDummy : public IRkMessageParamsObject {
 public:
  int64_t value = 0;
};

class RkPlayerMessageParamsOptionObjectSubtitleRenderParams : public IRkMessageParamsObject {
 public:
  RkSubtitleRenderParams params;
};

class RkPlayerMessageParamsDemuxerAudioParams : public IRkMessageParamsObject {
 public:
  RkTrackDemuxerAudioParams params;
};

class RkPlayerMessageParamsDemuxerVideoParams : public IRkMessageParamsObject {
 public:
  RkTrackDemuxerVideoParams params;
};

// The worker reads one value of it; nothing in the core builds it yet.
class RkPlayerMessageParamsDemuxerSubtitleParams : public IRkMessageParamsObject {
 public:
  int32_t subtitleValue = 0;
};

class RkPlayerMessageParamsProgramInfo : public IRkMessageParamsObject {
 public:
  std::vector<RkProgramInfo> programs;
};

class RkPlayerMessageParamsMediaCodecInfo : public IRkMessageParamsObject {
 public:
  int32_t type = 0;
  std::string text;
};

class RkPlayerMessageParamsMediaDrmInfo : public IRkMessageParamsObject {
 public:
  uint8_t byteValue1 = 0;
  uint8_t byteValue2 = 0;
  std::string text;
  int32_t value = -1;
};

class RkPlayerMessageParamsVideoFrameParams : public IRkMessageParamsObject {
 public:
  RkVideoParams params;
};

class RkPlayerMessageParamsAudioFrameParams : public IRkMessageParamsObject {
 public:
  RkAudioParams params;
};

class RkPlayerMessageParamsAVDataStartingEvent : public IRkMessageParamsObject {
 public:
  RkAVDataStartingEvent event;
};

class RkPlayerMessageParamsAVDataEndingEvent : public IRkMessageParamsObject {
 public:
  RkAVDataEndingEvent event;
};

// A subtitle text (info 502) or note (506) on its way to the player thread:
// a copy, since the subtitle thread's own text is gone by then.
class RkPlayerMessageParamsSubtitleInfo : public IRkMessageParamsObject {
 public:
  int32_t infoType = 0;
  std::string text;
};
