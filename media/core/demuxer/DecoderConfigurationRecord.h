// The ISO/IEC 14496-15 decoder configuration records that MP4 and Matroska
// files carry as extradata: avcC for H.264, hvcC for H.265. Reading one
// collects its parameter sets and the NAL length size of the packets.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/core/demuxer/RkSpsInfo.h"
#include "media/core/utils/RkMediaRecords.h"

class RkByteStream;

class DecoderConfigurationRecord {
 public:
  DecoderConfigurationRecord() = default;
  DecoderConfigurationRecord(const DecoderConfigurationRecord&) = delete;
  DecoderConfigurationRecord& operator=(const DecoderConfigurationRecord&) = delete;

  // Both read from the stream's cursor and always return 0: values past the
  // end of the record read as 0, and a parameter set whose length runs past
  // the end is dropped.
  int parseAvc(RkByteStream& stream);
  int parseHevc(RkByteStream& stream);
  // Appends the sets (VPS, SPS, then PPS) to the codec parameters' tables,
  // at most 20 per table. 0.
  int writeParameterSets(RkCodecParameters* params);
  // Empties the lists and drops the H.264 SPS block.
  void clear();

  std::unique_ptr<RkAvcSps> avcSps;
  std::unique_ptr<RkHevcSps> hevcSps;
  int32_t profile = 0;
  int32_t level = 0;
  uint8_t nalLengthSize = 4;
  uint8_t refFrameCount = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<std::shared_ptr<RkByteStream>> vps, sps, pps;
  std::vector<int32_t> vpsLengths, spsLengths, ppsLengths;
};

enum RkParameterSetTable : int32_t { RK_PARAM_SET_VPS, RK_PARAM_SET_SPS, RK_PARAM_SET_PPS };

// Appends one parameter set to that table of the codec parameters, stored
// behind a start code in their set buffer. False, and nothing added, when the
// table holds its 20 sets already or the buffer refuses the set.
bool rkAppendParameterSet(RkCodecParameters* params, RkParameterSetTable table, const uint8_t* set, int32_t size);
