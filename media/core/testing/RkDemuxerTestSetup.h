// What the tests that run a demuxer thread over real media set up alike: a
// track of one clip, and open parameters that hand every packet to a queue.
#pragma once

#include <string>

#include "media/core/demuxer/IRkBufferStrategy.h"
#include "media/core/demuxer/RkDemuxerOpenParams.h"
#include "media/core/queues/RkDemuxerPacketQueue.h"
#include "media/core/utils/RkDataSourceDes.h"

class IRkDemuxerEventCallback;

namespace rkcore::testing {

// A track whose only clip is the media at `path` (a file or a URL).
inline RkDataSourceTrack singleClipTrack(const std::string& path) {
  RkDataSourceTrack track;
  RkDataSourceClip clip;
  clip.path = path;
  track.clips.push_back(clip);
  return track;
}

// Packets go to `queue`, reports to `events`; no buffering strategy, so the
// tests' readers get packets as the demuxer delivers them.
inline RkDemuxerOpenParams queueOpenParams(RkDemuxerPacketQueue& queue, IRkDemuxerEventCallback* events) {
  RkDemuxerOpenParams params;
  params.packetQueue = &queue;
  params.config.pDemuxEventCb = events;
  params.bufferStrategyConfig.type = rk_buffer_strategy::RK_BUFFER_STRATEGY_UNABLE;
  return params;
}

}  // namespace rkcore::testing
