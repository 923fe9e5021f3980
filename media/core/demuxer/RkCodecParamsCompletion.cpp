/*
 * Turns a stream's extradata into parameter-set tables and the figures derived from them.
 * parseExtradataParameterSets() tells start-code data from a configuration record by the leading
 * bytes and either splits and sorts the units itself or hands over to
 * parseDecoderConfigurationRecord(). Both paths fill the same tables in the codec parameters.
 * computeMaxReorderDepth() reads only those tables, so it has to run after them.
 */
#include "media/core/demuxer/RkCodecParamsCompletion.h"

#include <memory>
#include <vector>

#include "media/core/demuxer/DecoderConfigurationRecord.h"
#include "media/core/demuxer/RkByteStream.h"
#include "media/core/demuxer/RkNaluParser.h"
#include "media/core/demuxer/RkStream.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {

// A decoder never holds back more frames than its picture buffer has.
constexpr uint32_t kMaxReorderDepth = 16;

// At least four bytes are required so that the longer start code can be tested without reading
// past the end; anything shorter counts as not Annex-B.
bool isAnnexB(const uint8_t* data, int32_t size) {
  if (!data || size < 4) return false;
  return (data[0] == 0 && data[1] == 0 && data[2] == 1) ||
         (data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
}

// Room for the extradata plus a start code per set; false when it cannot be had.
bool makeRoom(RkCodecParameters* params, int64_t sets) {
  // Summed in 64 bits so that the limit check sees the true value: 100 bytes of extradata with 3
  // sets ask for 112.
  const int64_t capacity = int64_t{params->extradataSize} + 4 * sets;
  if (capacity > INT32_MAX) return false;
  return rkCodecParametersAllocNaluBuffer(params, static_cast<int32_t>(capacity)) == 0;
}

}  // namespace

int parseExtradataParameterSets(RkStream* stream) {
  if (!stream || !stream->codecParams) return RK_ERROR_GENERAL_INVALID_ARG;
  RkCodecParameters* params = stream->codecParams;
  const bool avc = params->codecId == RK_CODEC_ID_H264;
  const bool hevc = params->codecId == RK_CODEC_ID_HEVC;
  if (isAnnexB(params->extradata, params->extradataSize)) {
    params->annexB = 1;
    const uint8_t* extradata = params->extradata;
    std::vector<RkNaluLocation> units;
    const int result = splitAnnexB(extradata, params->extradataSize, units);
    // Without room the tables stay unfilled, though the Annex-B flag is already set; the caller
    // gets the result of the split.
    if (!makeRoom(params, static_cast<int64_t>(units.size()))) return result;
    for (const RkNaluLocation& unit : units) {
      // The type is read from the first byte, so an empty unit has to be skipped.
      if (unit.size <= 0) continue;
      const uint8_t* data = extradata + unit.offset;
      if (avc) {
        // The type is in the low five bits: 0x67 gives 7, an SPS, and 0x68 gives 8, a PPS.
        const int type = data[0] & 0x1F;
        if (type == 7) rkAppendParameterSet(params, RK_PARAM_SET_SPS, data, unit.size);
        if (type == 8) rkAppendParameterSet(params, RK_PARAM_SET_PPS, data, unit.size);
      } else if (hevc) {
        // The type sits above the lowest bit: 0x40 gives 32, 0x42 gives 33 and 0x44 gives 34.
        const int type = (data[0] >> 1) & 0x3F;
        if (type == 32) rkAppendParameterSet(params, RK_PARAM_SET_VPS, data, unit.size);
        if (type == 33) rkAppendParameterSet(params, RK_PARAM_SET_SPS, data, unit.size);
        if (type == 34) rkAppendParameterSet(params, RK_PARAM_SET_PPS, data, unit.size);
      }
    }
    if (params->spsCount > 0) {
      // Borrows the table's bytes instead of copying them, so they must stay in place until the
      // parse is done.
      auto first = std::make_shared<RkByteStream>(params->spsData[0], params->spsSize[0], false);
      if (avc) {
        // Parsed into a local first, so that a failed parse leaves the stream's previous SPS and
        // reference count untouched.
        RkAvcSps block{};
        if (parseAvcSps(first, &block)) {
          stream->avcSps = block;
          params->refFrameCount = static_cast<uint8_t>(block.max_num_ref_frames);
        }
      } else if (hevc) {
        RkHevcSps block{};
        if (parseHevcSps(first, &block)) stream->hevcSps = block;
      }
    }
    return result;
  }
  if (avc || hevc) return parseDecoderConfigurationRecord(stream);
  if (params->codecId == RK_CODEC_ID_VP9) {
    params->annexB = 1;
    return RK_OK;
  }
  return RK_ERROR_GENERAL_FAILED;
}

int parseDecoderConfigurationRecord(RkStream* stream) {
  if (!stream || !stream->codecParams) return RK_ERROR_GENERAL_INVALID_ARG;
  RkCodecParameters* params = stream->codecParams;
  RkByteStream record(params->extradata, params->extradataSize > 0 ? params->extradataSize : 0, true);
  // The stream owns its record through a raw pointer. A repeated call frees the old one, so
  // pointers into it must not be kept across calls.
  delete stream->decoderConfigurationRecord;
  auto* dcr = new DecoderConfigurationRecord();
  stream->decoderConfigurationRecord = dcr;
  params->annexB = 0;
  if (params->codecId == RK_CODEC_ID_H264) {
    dcr->parseAvc(record);
    if (dcr->avcSps) stream->avcSps = *dcr->avcSps;
  } else if (params->codecId == RK_CODEC_ID_HEVC) {
    dcr->parseHevc(record);
    if (dcr->hevcSps) stream->hevcSps = *dcr->hevcSps;
  }
  // Failing to get room skips only the tables; the reference count and NAL length size are still
  // set below and the result is still RK_OK.
  if (makeRoom(params, static_cast<int64_t>(dcr->vps.size() + dcr->sps.size() + dcr->pps.size()))) {
    dcr->writeParameterSets(params);
  }
  params->refFrameCount = dcr->refFrameCount;
  params->nalLengthSize = dcr->nalLengthSize;
  return RK_OK;
}

void computeMaxReorderDepth(RkStream* stream) {
  if (!stream || !stream->codecParams) return;
  RkCodecParameters* params = stream->codecParams;
  params->maxReorderDepth = 0;
  uint32_t best = 0;
  if (params->codecId == RK_CODEC_ID_H264) {
    for (int32_t i = 0; i < params->spsCount; ++i) {
      uint32_t depth = 0;
      // A set that does not parse is passed over and the largest depth wins: 2 and 4 give 4.
      if (rkAvcSpsReorderDepth(params->spsData[i], params->spsSize[i], &depth) && depth > best) best = depth;
    }
  } else if (params->codecId == RK_CODEC_ID_HEVC) {
    // For H.265 the depth comes from the VPS table, so without a VPS it stays 0.
    for (int32_t i = 0; i < params->vpsCount; ++i) {
      uint32_t depth = 0;
      if (rkHevcVpsReorderDepth(params->vpsData[i], params->vpsSize[i], &depth) && depth > best) best = depth;
    }
  }
  // Capped before narrowing to eight bits; a depth of 300 would otherwise be stored as 44 instead
  // of 16.
  params->maxReorderDepth = static_cast<uint8_t>(best > kMaxReorderDepth ? kMaxReorderDepth : best);
}
