// Font files by family, weight and slant, as fontconfig matches them: the
// one matcher of the system, for the GDI stand-in's fonts and the media
// core's subtitle text. Thread-safe (fontconfig's calls are serialised).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::fonts {

struct FontFile {
  std::string path;
  int index = 0;  // the face inside the file
};

// The installed scalable face closest to the family, weight (OpenType,
// 100-900) and slant; a family that matches nothing falls back to
// `fallbackFamily` in the same weight and slant, not to whatever font scores
// best. Empty only when nothing matches at all.
std::optional<FontFile> matchFamily(const std::string& family, int weight, bool italic,
                                    const std::string& fallbackFamily);
// A face of that weight and slant that has the character; empty when none.
std::optional<FontFile> matchCharacter(uint32_t codepoint, int weight, bool italic);

}  // namespace platform::fonts
