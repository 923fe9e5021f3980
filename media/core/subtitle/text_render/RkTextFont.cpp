#include "media/core/subtitle/text_render/RkTextFont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "media/core/utils/RkCoreLog.h"

namespace {

constexpr const char* kTextFontTag = "RkPlayerCore.TextRender";
constexpr const char* kTextFontDefaultFamily = "sans-serif";

// fontconfig's own configuration is process-wide; its calls are serialised.
std::mutex& fontconfigMutex() {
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

// File and index of the best match of `pattern` (consumed), or false.
bool matchFile(FcPattern* pattern, std::string* file, int* index, uint32_t requiredChar) {
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  bool ok = false;
  FcChar8* path = nullptr;
  int faceIndex = 0;
  if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
    FcPatternGetInteger(match, FC_INDEX, 0, &faceIndex);
    ok = true;
    if (requiredChar != 0) {
      FcCharSet* charset = nullptr;
      ok = FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch && charset &&
           FcCharSetHasChar(charset, requiredChar);
    }
    if (ok) {
      *file = reinterpret_cast<const char*>(path);
      *index = faceIndex;
    }
  }
  FcPatternDestroy(match);
  return ok;
}

}  // namespace

RkTypeface::RkTypeface(FT_LibraryRec_* library, const std::string& file, int index) : file_(file) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, file.c_str(), index, &face) != 0) return;
  ftFace_ = face;
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.c_str());
  if (!blob) return;
  hbFace_ = hb_face_create(blob, static_cast<unsigned>(index));
  hb_blob_destroy(blob);
  probe_ = hb_font_create(hbFace_);
  if (face->family_name) family_ = face->family_name;
  italic_ = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  // The OS/2 weight class when the font has one; FreeType's bold flag else.
  hb_font_t* font = probe_;
  const float wght = hb_style_get_value(font, HB_STYLE_TAG_WEIGHT);
  weight_ = wght > 0.0f ? static_cast<int>(std::lround(wght)) : ((face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400);
}

RkTypeface::~RkTypeface() {
  if (probe_) hb_font_destroy(probe_);
  if (hbFace_) hb_face_destroy(hbFace_);
  if (ftFace_) FT_Done_Face(ftFace_);
}

bool RkTypeface::hasGlyph(uint32_t codepoint) const {
  hb_codepoint_t glyph = 0;
  return probe_ && hb_font_get_nominal_glyph(probe_, codepoint, &glyph);
}

namespace {
// Beyond the largest canvas; keeps the 26.6 scale inside an int and a
// glyph's coverage mask within reason.
constexpr float kMaxFontSize = 16384.0f;
}

RkTextFont::RkTextFont(std::shared_ptr<RkTypeface> typeface, float size)
    : typeface_(std::move(typeface)), size_(size > 0.0f ? std::min(size, kMaxFontSize) : 0.0f) {
  hbFont_ = hb_font_create(typeface_->hbFace());
  // 26.6 fixed point: advances keep 1/64 pixel.
  const int scale = static_cast<int>(std::lround(size_ * 64.0f));
  hb_font_set_scale(hbFont_, scale, scale);
  hb_font_extents_t extents{};
  hb_font_get_h_extents(hbFont_, &extents);
  ascent_ = -static_cast<float>(extents.ascender) / 64.0f;
  descent_ = -static_cast<float>(extents.descender) / 64.0f;
  leading_ = static_cast<float>(extents.line_gap) / 64.0f;
}

RkTextFont::~RkTextFont() {
  if (hbFont_) hb_font_destroy(hbFont_);
}

RkTextFontProvider::RkTextFontProvider() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) == 0) library_ = library;
}

RkTextFontProvider::~RkTextFontProvider() {
  matches_.clear();
  fallbacks_.clear();
  loaded_.clear();
  if (library_) FT_Done_FreeType(library_);
}

std::shared_ptr<RkTypeface> RkTextFontProvider::load(const std::string& file, int index) {
  auto key = std::make_pair(file, index);
  auto found = loaded_.find(key);
  if (found != loaded_.end()) return found->second;
  auto typeface = std::make_shared<RkTypeface>(library_, file, index);
  if (!typeface->valid()) typeface.reset();
  loaded_[key] = typeface;
  return typeface;
}

std::shared_ptr<RkTypeface> RkTextFontProvider::match(const std::string& family, int weight, bool italic) {
  auto key = std::make_tuple(family, weight, italic);
  auto found = matches_.find(key);
  if (found != matches_.end()) return found->second;
  if (!library_) return nullptr;

  std::string file;
  int index = 0;
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(fontconfigMutex());
    FcPattern* pattern = basePattern(weight, italic);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // A family that matches no installed font falls back to the default sans
    // family in the same weight and slant, not to whatever font scores best.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kTextFontDefaultFamily));
    ok = matchFile(pattern, &file, &index, 0);
    if (!ok) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kTextFontTag, "findAllFontsForTextBlock, use default typeface");
      pattern = basePattern(weight, italic);
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kTextFontDefaultFamily));
      ok = matchFile(pattern, &file, &index, 0);
    }
  }
  std::shared_ptr<RkTypeface> typeface = ok ? load(file, index) : nullptr;
  matches_[key] = typeface;
  return typeface;
}

std::shared_ptr<RkTypeface> RkTextFontProvider::fallbackFor(uint32_t codepoint, int weight, bool italic) {
  auto key = std::make_tuple(codepoint, weight, italic);
  auto found = fallbacks_.find(key);
  if (found != fallbacks_.end()) return found->second;
  if (!library_) return nullptr;

  std::string file;
  int index = 0;
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(fontconfigMutex());
    FcPattern* pattern = basePattern(weight, italic);
    FcCharSet* charset = FcCharSetCreate();
    FcCharSetAddChar(charset, codepoint);
    FcPatternAddCharSet(pattern, FC_CHARSET, charset);
    FcCharSetDestroy(charset);
    ok = matchFile(pattern, &file, &index, codepoint);
  }
  std::shared_ptr<RkTypeface> typeface = ok ? load(file, index) : nullptr;
  if (typeface && !typeface->hasGlyph(codepoint)) typeface.reset();
  fallbacks_[key] = typeface;
  return typeface;
}
