#include "media/core/demuxer/RkFFmpegProgramInfo.h"

#include "media/core/demuxer/RkFFmpegMetadata.h"
#include "media/core/utils/RkCoreLog.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {
const char* const kTag = "RkPlayerCore.FFmpegProgramInfo";
}  // namespace

void RkFFmpegProgramInfo::fillProgram(const AVProgram* program) {
  if (!program || !program->metadata) return;
  // Stock FFmpeg names a variant's bandwidth "variant_bitrate".
  const char* bandwidthKey = av_dict_get(program->metadata, "bandwidth", nullptr, 0) ? "bandwidth" : "variant_bitrate";
  bandwidth = rkMetadataInt32(program->metadata, bandwidthKey);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kTag, "Found avProgram variant:%d\n", static_cast<int>(bandwidth));
  resolution = rkMetadataString(program->metadata, "resolution");
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kTag, "Found avProgram stream resolution:%s\n", resolution.c_str());
  url = rkMetadataString(program->metadata, "url");
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kTag, "Found avProgram stream url:%s\n", url.c_str());
}
