/*
 * Turns a family or character request into a loaded typeface, and a typeface plus a pixel size
 * into a scaled HarfBuzz font with its line metrics. A request goes through its own cache, then
 * the platform font match, then a cache by file and index, so different requests that end at the
 * same file share one typeface. Each typeface opens its file in both FreeType and HarfBuzz, and
 * its FreeType face must be released before the provider closes the library.
 */
#include "media/core/subtitle/text_render/RkTextFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "media/core/utils/RkCoreLog.h"
#include "platform/fonts/FontMatch.h"

namespace {

constexpr const char* kTextFontTag = "RkPlayerCore.TextRender";
constexpr const char* kTextFontDefaultFamily = "sans-serif";

}  // namespace

RkTypeface::RkTypeface(FT_LibraryRec_* library, const std::string& file, int index) : file_(file) {
  FT_Face face = nullptr;
  // A failure here or at the blob leaves hbFace_ null, so valid() is false; the destructor copes
  // with the half-built state.
  if (FT_New_Face(library, file.c_str(), index, &face) != 0) return;
  ftFace_ = face;
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.c_str());
  if (!blob) return;
  hbFace_ = hb_face_create(blob, static_cast<unsigned>(index));
  // Drops only the local reference; the face keeps its own on the blob.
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
  // A typeface without a probe font reports no glyphs.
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
  // Size 16 gives scale 1024, so one em is 1024 units and HarfBuzz results divide by 64 to get
  // pixels.
  hb_font_set_scale(hbFont_, scale, scale);
  hb_font_extents_t extents{};
  hb_font_get_h_extents(hbFont_, &extents);
  // HarfBuzz counts upwards, so both signs flip: ascender 960 becomes -15, descender -256 becomes
  // 4.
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
  // The maps go first because dropping the last reference to a typeface calls FT_Done_Face, which
  // needs the library still open.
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
  // A file that fails to load is cached as null and not opened again.
  if (!typeface->valid()) typeface.reset();
  loaded_[key] = typeface;
  return typeface;
}

std::shared_ptr<RkTypeface> RkTextFontProvider::match(const std::string& family, int weight, bool italic) {
  auto key = std::make_tuple(family, weight, italic);
  auto found = matches_.find(key);
  if (found != matches_.end()) return found->second;
  if (!library_) return nullptr;

  // A family that matches no installed font falls back to the default sans
  // family in the same weight and slant, not to whatever font scores best.
  const std::optional<platform::fonts::FontFile> file =
      platform::fonts::matchFamily(family, weight, italic, kTextFontDefaultFamily);
  if (!file) RK_CORE_LOG(RK_LOG_LEVEL_INFO, kTextFontTag, "findAllFontsForTextBlock, no typeface");
  std::shared_ptr<RkTypeface> typeface = file ? load(file->path, file->index) : nullptr;
  // A null result is remembered too, so a failed match is neither searched nor logged twice.
  matches_[key] = typeface;
  return typeface;
}

std::shared_ptr<RkTypeface> RkTextFontProvider::fallbackFor(uint32_t codepoint, int weight, bool italic) {
  auto key = std::make_tuple(codepoint, weight, italic);
  auto found = fallbacks_.find(key);
  if (found != fallbacks_.end()) return found->second;
  if (!library_) return nullptr;

  const std::optional<platform::fonts::FontFile> file = platform::fonts::matchCharacter(codepoint, weight, italic);
  std::shared_ptr<RkTypeface> typeface = file ? load(file->path, file->index) : nullptr;
  // The matcher's answer may lack the character, so the font itself is asked; the reset drops this
  // reference only, and loaded_ keeps the typeface.
  if (typeface && !typeface->hasGlyph(codepoint)) typeface.reset();
  fallbacks_[key] = typeface;
  return typeface;
}
