// H.264 / H.265 bitstream reading for what the demuxer needs to know about
// video packets and parameter sets without a decoder: splitting data into NAL
// units, typing a packet's units (IDR, disposable, SEI), parsing sequence
// parameter sets, SEI messages and HDR Vivid dynamic metadata.
//
// Every function bounds its reads by the data it was given: truncated or
// damaged units give an error result (or false), never a read outside it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/core/demuxer/RkSpsInfo.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/core/utils/RkSideDataLists.h"

class RkByteStream;

// Where a unit lies: the first byte after its start code or length prefix.
struct RkNaluLocation {
  int32_t offset;
  int32_t size;
};

struct RkNaluInfo {
  int32_t nalType;
  int32_t offset;
  int32_t size;
  bool disposable;  // a non-reference picture
};

// Annex-B: units between start codes (00 00 01 or 00 00 00 01). 0;
// RK_ERROR_GENERAL_INVALID_ARG for null data, 3 bytes or less, or data that
// does not begin with a start code.
int splitAnnexB(const uint8_t* data, int64_t size, std::vector<RkNaluLocation>& out);

class RkNaluParser {
 public:
  // Units with big-endian length prefixes of lengthSize bytes (1, 2 or 4;
  // anything else reads as 4). Stops at the first length that does not fit.
  // Always 0.
  static int parserDataToNalus(const uint8_t* data, int64_t size, std::vector<RkNaluLocation>& out,
                               int lengthSize);
  // Types the units of a packet of an H.264 or H.265 stream: Annex-B or
  // length-prefixed as the codec parameters say. RK_ERROR_GENERAL_FAILED
  // without parameters or for other codecs.
  static int parserDataToNaluType(const uint8_t* data, int64_t size, std::vector<RkNaluInfo>& out,
                                  const RkCodecParameters* params);
};

// The stream must stand at the SPS NAL unit (its header byte is skipped when
// present). False, with an error line, for an SPS out of range or cut short;
// `sps` is then unspecified.
bool parseAvcSps(const std::shared_ptr<RkByteStream>& stream, RkAvcSps* sps);
// The stream must stand at the two-byte NAL unit header.
bool parseHevcSps(const std::shared_ptr<RkByteStream>& stream, RkHevcSps* sps);

// Parses one SEI unit (H.264 type 6, H.265 types 39 and 40) of `data` and
// appends the records it keeps to `list` (allocated on first use; free with
// rkSeiInfoListFree). Payload types in specSeiTypes are kept with bFlag set. 0,
// or RK_ERROR_GENERAL_FAILED when the unit is damaged; records already kept
// stay.
int parseSeiNalu(int32_t codecId, const uint8_t* data, const RkNaluInfo& unit, RkSeiInfoList** list,
                 const RkAvcSps* avcSps, const std::vector<int32_t>& specSeiTypes);

// HDR Vivid dynamic metadata from an H.265 registered-user-data SEI record.
// `out` is zeroed by the caller. 0; RK_ERROR_GENERAL_INVALID_ARG for a record
// of another kind.
int parseHdrVividDynamicMetadata(const RkSeiInfo* record, RkHDRVividDynamicMetadata* out);

// Appends a record to a SEI list, taking ownership of its payload. 0, or -1
// (the payload then stays the caller's).
int rkSeiInfoListAppend(RkSeiInfoList** list, const RkSeiInfo& record);

// The payload of a NAL unit with its emulation-prevention bytes removed.
std::vector<uint8_t> rkNaluToRbsp(const uint8_t* data, int64_t size);
