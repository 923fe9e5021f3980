/*
 * Asks fontconfig for a font file, either by family name or by a character the face must have.
 * Both entry points take the process-wide lock, build a pattern from weight, slant and
 * scalability, add their own condition and pass the pattern on to one matching step. That step
 * frees the pattern, so a second attempt has to build a new one.
 */
#include "platform/fonts/FontMatch.h"

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace platform::fonts {
namespace {

// fontconfig's own configuration is process-wide; its calls are serialised.
std::mutex& fontconfigMutex() {
  // A static local is created on first use, and the language makes that safe between threads.
  static std::mutex mutex;
  return mutex;
}

FcPattern* basePattern(int weight, bool italic) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  return pattern;
}

// The best match of `pattern` (consumed); with a required character, only
// when the match has it.
std::optional<FontFile> matchPattern(FcPattern* pattern, uint32_t requiredChar) {
  // The configuration's rules and then the defaults must be applied before FcFontMatch, which
  // expects a completed pattern.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return std::nullopt;
  std::optional<FontFile> found;
  FcChar8* path = nullptr;
  int faceIndex = 0;
  if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
    FcPatternGetInteger(match, FC_INDEX, 0, &faceIndex);
    bool ok = true;
    // fontconfig returns the closest font even if it lacks the character, so the character set is
    // checked here; 0 means no character is required.
    if (requiredChar != 0) {
      FcCharSet* charset = nullptr;
      ok = FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch && charset &&
           FcCharSetHasChar(charset, requiredChar);
    }
    // The path belongs to the match, so it is copied into the result before the match is
    // destroyed.
    if (ok) found = FontFile{reinterpret_cast<const char*>(path), faceIndex};
  }
  FcPatternDestroy(match);
  return found;
}

}  // namespace

std::optional<FontFile> matchFamily(const std::string& family, int weight, bool italic,
                                    const std::string& fallbackFamily) {
  std::lock_guard<std::mutex> lock(fontconfigMutex());
  FcPattern* pattern = basePattern(weight, italic);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // Families are tried in the order they were added, so the fallback ranks behind the requested
  // one.
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(fallbackFamily.c_str()));
  if (auto found = matchPattern(pattern, 0)) return found;
  pattern = basePattern(weight, italic);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(fallbackFamily.c_str()));
  return matchPattern(pattern, 0);
}

std::optional<FontFile> matchCharacter(uint32_t codepoint, int weight, bool italic) {
  std::lock_guard<std::mutex> lock(fontconfigMutex());
  FcPattern* pattern = basePattern(weight, italic);
  FcCharSet* charset = FcCharSetCreate();
  FcCharSetAddChar(charset, codepoint);
  FcPatternAddCharSet(pattern, FC_CHARSET, charset);
  // The pattern holds its own reference to the set, so this one can be released.
  FcCharSetDestroy(charset);
  return matchPattern(pattern, codepoint);
}

}  // namespace platform::fonts
