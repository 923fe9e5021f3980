// Reading FFmpeg metadata dictionaries the way the demuxer's records do: the
// first match of the key, case-insensitive.
#pragma once

#include <cstdint>
#include <string>

struct AVDictionary;

// The entry's text, or the empty text when the key is missing.
std::string rkMetadataString(const AVDictionary* metadata, const char* key);
// atoi of the entry's text, or -1 when the key is missing.
int32_t rkMetadataInt32(const AVDictionary* metadata, const char* key);
// True when the key is present (even with an empty text).
bool rkMetadataHas(const AVDictionary* metadata, const char* key);
// The entry's text or null.
const char* rkMetadataText(const AVDictionary* metadata, const char* key);
