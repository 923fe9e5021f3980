/*
 * Finds the units of H.264 and HEVC data, reads their types, strips escape bytes from a unit and
 * grows the list of SEI records. parserDataToNaluType picks the splitter by the codec parameters:
 * start codes for Annex B, length prefixes otherwise. The splitters copy no data: what they give
 * are offsets into the caller's buffer, which must stay unchanged while the offsets are used.
 */
#include "media/core/demuxer/RkNaluParser.h"

#include <cstdlib>
#include <cstring>

#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkDumpData.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {

constexpr const char* kNaluParserTag = "RkPlayerCore.DecoderConfigurationRecord";

bool isStartCode3(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }
bool isStartCode4(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1; }

}  // namespace

// The data must open with a start code. 00 00 00 01 67 AA 00 00 01 68 gives the units (offset 4,
// size 2) and (offset 9, size 1).
int splitAnnexB(const uint8_t* data, int64_t size, std::vector<RkNaluLocation>& out) {
  out.clear();
  if (!data || size <= 3) return RK_ERROR_GENERAL_INVALID_ARG;
  if (!isStartCode3(data) && !isStartCode4(data)) return RK_ERROR_GENERAL_INVALID_ARG;
  // Units are addressed with 32-bit offsets, as the records carry them.
  if (size > INT32_MAX) return RK_ERROR_GENERAL_INVALID_ARG;
  struct Start {
    int64_t code;  // first byte of the start code
    int64_t unit;  // first byte of the unit
  };
  std::vector<Start> starts;
  int64_t i = 0;
  // The bound leaves at least one byte after a start code, so no unit is empty.
  while (i + 3 < size) {
    if (i + 4 < size && isStartCode4(data + i)) {
      starts.push_back({i, i + 4});
      i += 5;
    } else if (isStartCode3(data + i)) {
      starts.push_back({i, i + 3});
      i += 4;
    } else {
      ++i;
    }
  }
  for (size_t k = 0; k < starts.size(); ++k) {
    int64_t end = k + 1 < starts.size() ? starts[k + 1].code : size;
    // Zero bytes before the next start code are the byte stream's padding
    // (trailing_zero_8bits), never part of a unit, whose last byte is not 0.
    while (end - 1 > starts[k].unit && data[end - 1] == 0) --end;
    out.push_back({static_cast<int32_t>(starts[k].unit), static_cast<int32_t>(end - starts[k].unit)});
  }
  return RK_OK;
}

int RkNaluParser::parserDataToNalus(const uint8_t* data, int64_t size, std::vector<RkNaluLocation>& out,
                                    int lengthSize) {
  out.clear();
  const int prefix = (lengthSize == 1 || lengthSize == 2 || lengthSize == 4) ? lengthSize : 4;
  if (!data || size <= 0 || size > INT32_MAX) return RK_OK;
  int64_t pos = 0;
  while (size - pos > prefix) {
    uint32_t length = 0;
    for (int k = 0; k < prefix; ++k) length = (length << 8) | data[pos + k];
    const int64_t available = size - pos - prefix;
    // A length beyond the data ends the split, but the units found before it are kept and the
    // answer is still RK_OK.
    if (length > available) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kNaluParserTag,
                  "Failed to parserDataToNaluType avaliable length:%d, avaliableBytes:%ld.\n",
                  static_cast<int>(length), static_cast<long>(available));
      RkDumpData::dumpActualData("parserDataToNaluType fail", data, static_cast<int>(size));
      break;
    }
    // An empty unit carries nothing to type; step over its prefix.
    if (length > 0) out.push_back({static_cast<int32_t>(pos + prefix), static_cast<int32_t>(length)});
    pos += prefix + length;
  }
  return RK_OK;
}

int RkNaluParser::parserDataToNaluType(const uint8_t* data, int64_t size, std::vector<RkNaluInfo>& out,
                                       const RkCodecParameters* params) {
  if (!params) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kNaluParserTag, "Failed to parserDataToNaluType param=NULL!\n");
    return RK_ERROR_GENERAL_FAILED;
  }
  const bool avc = params->codecId == RK_CODEC_ID_H264;
  if (!avc && params->codecId != RK_CODEC_ID_HEVC) return RK_ERROR_GENERAL_FAILED;
  std::vector<RkNaluLocation> units;
  if (params->annexB) {
    // A buffer the splitter refuses leaves units empty, so the answer is RK_OK with an empty list.
    splitAnnexB(data, size, units);
  } else {
    parserDataToNalus(data, size, units, params->nalLengthSize);
  }
  out.clear();
  for (const RkNaluLocation& unit : units) {
    if (unit.size <= 0) continue;
    const uint8_t header = data[unit.offset];
    if (header & 0x80) continue;  // forbidden bit: not a unit
    RkNaluInfo info{0, unit.offset, unit.size, false};
    if (avc) {
      // 0x65 gives type 5. 0x01 is type 1 with both reference bits clear, so no other picture
      // needs it and it is disposable; 0x41 is type 1 too but not disposable.
      info.nalType = header & 0x1F;
      info.disposable = info.nalType == 1 && (header & 0x60) == 0;
    } else {
      // The type is the six bits after the top one: 0x40 gives 32. Even types below 16 count as
      // disposable, so 0x00 (type 0) is and 0x02 (type 1) is not.
      info.nalType = (header >> 1) & 0x3F;
      info.disposable = info.nalType < 16 && info.nalType % 2 == 0;
    }
    out.push_back(info);
  }
  return RK_OK;
}

std::vector<uint8_t> rkNaluToRbsp(const uint8_t* data, int64_t size) {
  std::vector<uint8_t> rbsp;
  if (!data || size <= 0) return rbsp;
  rbsp.reserve(static_cast<size_t>(size));
  int zeros = 0;
  for (int64_t i = 0; i < size; ++i) {
    // The 3 in 00 00 03 was put in by the encoder so that the unit cannot imitate a start code: 00
    // 00 03 01 turns back into 00 00 01. The zero count restarts after it.
    if (zeros >= 2 && data[i] == 3) {
      zeros = 0;
      continue;
    }
    rbsp.push_back(data[i]);
    zeros = data[i] == 0 ? zeros + 1 : 0;
  }
  return rbsp;
}

// On success the list holds record.payload by its pointer, so the caller must not free it then. On
// -1 the list is as before and the payload stays the caller's. A null *list starts a new one.
int rkSeiInfoListAppend(RkSeiInfoList** list, const RkSeiInfo& record) {
  if (!list) return -1;
  const int32_t count = *list ? (*list)->count : 0;
  if (count == INT32_MAX) return -1;
  RkSeiInfoList* grown = rkSeiInfoListAlloc(count + 1);
  if (!grown) return -1;
  if (*list) {
    memcpy(grown->entries, (*list)->entries, sizeof(RkSeiInfo) * static_cast<size_t>(count));
    // The payloads moved to the new list; free only the old shell.
    free((*list)->entries);
    free(*list);
  }
  grown->entries[count] = record;
  *list = grown;
  return 0;
}
