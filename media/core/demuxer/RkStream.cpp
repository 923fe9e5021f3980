/*
 * Teardown of a stream record, shared by destructor and manual reset; pointers deleted here are
 * nulled, so releasing twice deletes nothing twice.
 */
#include "media/core/demuxer/RkStream.h"

#include <cstdlib>

#include "media/core/demuxer/DecoderConfigurationRecord.h"

RkStream::~RkStream() { release(); }

void RkStream::release() {
  rkCodecParametersFree(&codecParams);
  delete hlsTag;
  hlsTag = nullptr;
  free(extra);
  extra = nullptr;
  description.clear();
  comment.clear();
  language.clear();
  delete decoderConfigurationRecord;
  decoderConfigurationRecord = nullptr;
}
