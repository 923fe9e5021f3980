/*
 * Copies what FFmpeg's metadata tells of a program into the object's fields and logs each value.
 */
#include "media/core/demuxer/RkFFmpegProgramInfo.h"

#include "media/core/demuxer/RkFFmpegMetadata.h"
#include "media/core/utils/RkCoreLog.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {
const char* const kFFmpegProgramInfoTag = "RkPlayerCore.FFmpegProgramInfo";
}  // namespace

void RkFFmpegProgramInfo::fillProgram(const AVProgram* program) {
  if (!program || !program->metadata) return;
  // Stock FFmpeg names a variant's bandwidth "variant_bitrate".
  const char* bandwidthKey = av_dict_get(program->metadata, "bandwidth", nullptr, 0) ? "bandwidth" : "variant_bitrate";
  // With a "variant_bitrate" of "2500000" and no "bandwidth", the field becomes 2500000. With
  // neither key the read gives -1, the same as the field's default, so -1 goes on meaning unknown.
  bandwidth = rkMetadataInt32(program->metadata, bandwidthKey);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegProgramInfoTag, "Found avProgram variant:%d\n", static_cast<int>(bandwidth));
  // Stock FFmpeg exports neither text: a missing one keeps its default.
  if (const char* text = rkMetadataText(program->metadata, "resolution")) resolution = text;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegProgramInfoTag, "Found avProgram stream resolution:%s\n", resolution.c_str());
  if (const char* text = rkMetadataText(program->metadata, "url")) url = text;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegProgramInfoTag, "Found avProgram stream url:%s\n", url.c_str());
}
