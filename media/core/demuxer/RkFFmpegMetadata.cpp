/*
 * Looks up one key and converts its text; the other functions all go through rkMetadataText and
 * turn its null into their own value for a missing key.
 */
#include "media/core/demuxer/RkFFmpegMetadata.h"

#include <cstdlib>

extern "C" {
#include <libavutil/dict.h>
}

const char* rkMetadataText(const AVDictionary* metadata, const char* key) {
  const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
  return entry ? entry->value : nullptr;
}

std::string rkMetadataString(const AVDictionary* metadata, const char* key) {
  const char* text = rkMetadataText(metadata, key);
  return text ? std::string(text) : std::string();
}

// Text that is not a number gives 0, not -1.
int32_t rkMetadataInt32(const AVDictionary* metadata, const char* key) {
  const char* text = rkMetadataText(metadata, key);
  return text ? atoi(text) : -1;
}

bool rkMetadataHas(const AVDictionary* metadata, const char* key) { return rkMetadataText(metadata, key) != nullptr; }
