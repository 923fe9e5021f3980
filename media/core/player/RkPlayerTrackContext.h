// One described track of a prepared player and the stages that carry it:
// its demuxer thread and packet queue, and by kind the audio decoder with
// its post-processing and the video decoder. Made by prepare, destroyed by
// the stop sequence; owned by the worker's context list.
#pragma once

#include <cstdint>
#include <memory>

#include "media/core/decoder/IRkDecoderThreadAPI.h"
#include "media/core/demuxer/IRkDemuxerThreadAPI.h"
#include "media/core/queues/RkDemuxerPacketQueue.h"
#include "media/core/renderer/audio/process/IRkAVPostProcess.h"
#include "media/core/utils/RkDataSourceDes.h"

struct RkPlayerTrackContext {
  RkDataSourceTrack track;
  int32_t trackKind = -1;  // 0 video, 1 audio, 2 audio and video
  std::unique_ptr<IRkDemuxerThreadAPI> demuxer;
  std::unique_ptr<RkDemuxerPacketQueue> packetQueue;
  std::unique_ptr<IRkDecoderThreadAPI> audioDecoder;
  std::unique_ptr<IRkAVPostProcess> audioPostProcess;
  std::unique_ptr<IRkDecoderThreadAPI> videoDecoder;
  int32_t demuxerPauseId = 0;
  bool demuxerPausing = false;
  int32_t demuxerSeekId = 0;
  bool demuxerSeeking = false;
  bool preparePending = false;
  int32_t prepareResult = 0;
};
