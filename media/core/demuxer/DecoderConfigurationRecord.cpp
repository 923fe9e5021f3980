/*
 * Turns an avcC or hvcC record into lists of raw parameter sets plus the picture fields a demuxer
 * needs, then copies the sets into codec parameters. A parse call empties the lists, reads the NAL
 * length size, gathers the sets and decodes just the first SPS for the dimensions.
 * writeParameterSets() comes after a parse, since it works from the lists that parse left behind.
 * Each set list runs in step with its length list, so both must grow together.
 */
#include "media/core/demuxer/DecoderConfigurationRecord.h"

#include "media/core/demuxer/RkByteStream.h"
#include "media/core/demuxer/RkNaluParser.h"

namespace {

// Reads a 16-bit length and that many bytes into a new owned buffer; null
// when the length is 0 or runs past the end of the record.
std::shared_ptr<RkByteStream> readParameterSet(RkByteStream& stream, int32_t* length) {
  *length = static_cast<int32_t>(stream.readUInt(2));
  // A read past the end gives 0 too, so a truncated record stops here before a buffer is
  // allocated.
  if (*length <= 0) return nullptr;
  std::shared_ptr<RkByteStream> set = RkByteStream::createShared(*length);
  if (!set || set->size() != *length) return nullptr;
  if (!stream.readBytes(const_cast<uint8_t*>(set->data()), *length)) return nullptr;
  return set;
}

// The low two bits hold the size minus one: 0xFF gives 3 + 1 = 4. A size of 3 is not permitted by
// the format, so 0xFE, which works out to 3, is taken as 4.
uint8_t lengthSizeOf(uint32_t byte) {
  const uint8_t size = static_cast<uint8_t>((byte & 3) + 1);
  return size == 3 ? 4 : size;
}

void append(RkCodecParameters* params, RkParameterSetTable table,
            const std::vector<std::shared_ptr<RkByteStream>>& sets, const std::vector<int32_t>& lengths) {
  for (size_t i = 0; i < sets.size() && i < lengths.size(); ++i) {
    if (sets[i] && sets[i]->data() && lengths[i] > 0) rkAppendParameterSet(params, table, sets[i]->data(), lengths[i]);
  }
}

}  // namespace

// SPS is the default table, used for any value other than VPS or PPS. `params` must not be null.
bool rkAppendParameterSet(RkCodecParameters* params, RkParameterSetTable table, const uint8_t* set, int32_t size) {
  uint8_t** data = params->spsData;
  int32_t* sizes = params->spsSize;
  int32_t* count = &params->spsCount;
  if (table == RK_PARAM_SET_VPS) {
    data = params->vpsData;
    sizes = params->vpsSize;
    count = &params->vpsCount;
  } else if (table == RK_PARAM_SET_PPS) {
    data = params->ppsData;
    sizes = params->ppsSize;
    count = &params->ppsCount;
  }
  // Checked before the set is stored, so a full table uses up no buffer space.
  if (*count >= RK_CODEC_PARAMS_MAX_PARAM_SETS) return false;
  uint8_t* stored = nullptr;
  if (rkCodecParametersAddNalu(params, set, size, &stored) != 0) return false;
  data[*count] = stored;
  sizes[*count] = size;
  ++*count;
  return true;
}

void DecoderConfigurationRecord::clear() {
  vps.clear();
  sps.clear();
  pps.clear();
  vpsLengths.clear();
  spsLengths.clear();
  ppsLengths.clear();
  avcSps.reset();
}

int DecoderConfigurationRecord::parseAvc(RkByteStream& stream) {
  clear();
  if (stream.size() - stream.bytePosition() >= 4) stream.skipBits(32);
  nalLengthSize = lengthSizeOf(stream.readUInt(1));
  // The upper three bits are reserved: 0xE1 & 0x1F gives one SPS.
  const uint32_t spsCount = stream.readUInt(1) & 0x1F;
  for (uint32_t i = 0; i < spsCount && !stream.overread(); ++i) {
    int32_t length = 0;
    if (auto set = readParameterSet(stream, &length)) {
      sps.push_back(set);
      spsLengths.push_back(length);
    }
  }
  const uint32_t ppsCount = stream.readUInt(1);
  for (uint32_t i = 0; i < ppsCount && !stream.overread(); ++i) {
    int32_t length = 0;
    if (auto set = readParameterSet(stream, &length)) {
      pps.push_back(set);
      ppsLengths.push_back(length);
    }
  }
  if (!sps.empty()) {
    auto first = std::make_shared<RkByteStream>(sps[0]->data(), sps[0]->size(), false);
    auto block = std::make_unique<RkAvcSps>();
    // If the SPS can't be decoded, the picture fields keep their values and the raw sets stay
    // available for writing.
    if (parseAvcSps(first, block.get())) {
      profile = block->profile_idc;
      level = block->level_idc;
      refFrameCount = static_cast<uint8_t>(block->max_num_ref_frames);
      width = block->width;
      height = block->height;
      avcSps = std::move(block);
    }
  }
  return 0;
}

int DecoderConfigurationRecord::parseHevc(RkByteStream& stream) {
  clear();
  if (stream.size() - stream.bytePosition() >= 21) stream.skipBits(21 * 8);
  nalLengthSize = lengthSizeOf(stream.readUInt(1));
  const uint32_t arrays = stream.readUInt(1);
  for (uint32_t a = 0; a < arrays && !stream.overread(); ++a) {
    // The low six bits are the NAL unit type, below the completeness flag: 0xA1 & 0x3F = 33, an
    // SPS array.
    const uint32_t type = stream.readUInt(1) & 0x3F;
    const uint32_t units = stream.readUInt(2);
    for (uint32_t u = 0; u < units && !stream.overread(); ++u) {
      int32_t length = 0;
      // Read before the type is looked at, so that units of other types, such as SEI, are stepped
      // over and the cursor reaches the next array.
      auto set = readParameterSet(stream, &length);
      if (!set) continue;
      if (type == 32) {
        vps.push_back(set);
        vpsLengths.push_back(length);
      } else if (type == 33) {
        sps.push_back(set);
        spsLengths.push_back(length);
      } else if (type == 34) {
        pps.push_back(set);
        ppsLengths.push_back(length);
      }
    }
  }
  if (!sps.empty()) {
    auto first = std::make_shared<RkByteStream>(sps[0]->data(), sps[0]->size(), false);
    auto block = std::make_unique<RkHevcSps>();
    if (parseHevcSps(first, block.get())) {
      width = static_cast<int32_t>(block->pic_width_in_luma_samples);
      height = static_cast<int32_t>(block->pic_height_in_luma_samples);
      hevcSps = std::move(block);
    }
  }
  return 0;
}

// Adds to what the tables already hold, so a second call stores the sets again. After parseAvc()
// the VPS list is empty and that table is left alone.
int DecoderConfigurationRecord::writeParameterSets(RkCodecParameters* params) {
  if (!params) return 0;
  append(params, RK_PARAM_SET_VPS, vps, vpsLengths);
  append(params, RK_PARAM_SET_SPS, sps, spsLengths);
  append(params, RK_PARAM_SET_PPS, pps, ppsLengths);
  return 0;
}
