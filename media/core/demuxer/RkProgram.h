// One program of an opened source as the demuxer lists it; for HLS the
// programs are the variant streams of the master playlist.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RkProgram {
  int32_t id = -1;
  std::string url;
  std::string resolution;
  int64_t bandwidth = -1;
  int32_t reserved0 = 0;
  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
  bool active = false;
  std::vector<int32_t> reservedList;
};
