// Completing a video stream's codec parameters from its extradata: the
// parameter-set tables, the Annex-B flag or NAL length size of its packets,
// the reference-frame count and the maximum reorder depth, so that decoders
// can be set up without parsing the extradata again.
#pragma once

#include <cstdint>

class RkStream;

// First step: Annex-B extradata is split at its start codes; avcC / hvcC
// records take the record path; VP9 gets the Annex-B flag. 0,
// RK_ERROR_GENERAL_INVALID_ARG for extradata that is not Annex-B after all,
// RK_ERROR_GENERAL_FAILED for other codecs.
int parseExtradataParameterSets(RkStream* stream);
// Record path: reads the avcC / hvcC record into a new configuration record
// of the stream and writes its parameter sets. 0.
int parseDecoderConfigurationRecord(RkStream* stream);
// Second step: the largest reorder depth over the stream's H.264 SPS or
// H.265 VPS table.
void computeMaxReorderDepth(RkStream* stream);

// The reorder depth one H.264 SPS (NAL unit, header byte included) asks for;
// false when it does not parse.
bool rkAvcSpsReorderDepth(const uint8_t* data, int64_t size, uint32_t* depth);
// vps_max_num_reorder_pics of the highest sub-layer of one H.265 VPS.
bool rkHevcVpsReorderDepth(const uint8_t* data, int64_t size, uint32_t* depth);
