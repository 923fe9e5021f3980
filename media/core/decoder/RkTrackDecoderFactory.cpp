/*
 * Chooses the track decoder class by media type; another type or a failed allocation gives null,
 * so the caller must check the result, which it then owns.
 */
#include "media/core/decoder/IRkTrackDecoder.h"

#include <new>

#include "media/core/decoder/RkAudioTrackDecoder.h"
#include "media/core/decoder/RkVideoTrackDecoder.h"
#include "media/core/utils/RkMediaEnums.h"

IRkTrackDecoder* createTrackDecoder(const std::string& name, int mediaType, const rk_utils::RkCoreContext& context) {
  if (mediaType == RK_MEDIA_TYPE_AUDIO) return new (std::nothrow) RkAudioTrackDecoder(name, context);
  if (mediaType == RK_MEDIA_TYPE_VIDEO) return new (std::nothrow) RkVideoTrackDecoder(name, context);
  return nullptr;
}
