#include <new>

#include "media/core/demuxer/IRkDemuxer.h"
#include "media/core/demuxer/RkFFmpegDemuxer.h"

// Every demuxer type is served by FFmpeg.
IRkDemuxer* createRkFFmpegDemuxer(int /*demuxerType*/) { return new (std::nothrow) RkFFmpegDemuxer(); }
