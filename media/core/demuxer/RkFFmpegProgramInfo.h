// What the demuxer knows of one FFmpeg program (an HLS variant stream).
#pragma once

#include <cstdint>
#include <string>

struct AVProgram;

class RkFFmpegProgramInfo {
 public:
  // Reads the variant's bandwidth, resolution and url from the program's
  // metadata; a null program or one without metadata keeps the defaults.
  void fillProgram(const AVProgram* program);

  int32_t programId = -1;
  int64_t bandwidth = -1;
  std::string resolution = "null";
  std::string url = "null";
};
