// Typefaces for the text renderer: fontconfig matches family, weight and
// slant and finds fallbacks per character; HarfBuzz shapes with the font's
// own tables; FreeType rasterises outlines. Internal to the renderer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

struct hb_face_t;
struct hb_font_t;
struct FT_LibraryRec_;
struct FT_FaceRec_;

class RkTypeface {
 public:
  RkTypeface(FT_LibraryRec_* library, const std::string& file, int index);
  ~RkTypeface();
  RkTypeface(const RkTypeface&) = delete;
  RkTypeface& operator=(const RkTypeface&) = delete;

  bool valid() const { return hbFace_ != nullptr && ftFace_ != nullptr; }
  const std::string& family() const { return family_; }
  int weight() const { return weight_; }  // OpenType weight, 100-900
  bool italic() const { return italic_; }
  hb_face_t* hbFace() const { return hbFace_; }
  FT_FaceRec_* ftFace() const { return ftFace_; }
  bool hasGlyph(uint32_t codepoint) const;

 private:
  std::string family_;
  int weight_ = 400;
  bool italic_ = false;
  std::string file_;
  hb_face_t* hbFace_ = nullptr;
  hb_font_t* probe_ = nullptr;
  FT_FaceRec_* ftFace_ = nullptr;
};

// A typeface at one size, with its metrics (Skia's signs: ascent is negative,
// above the baseline).
class RkTextFont {
 public:
  RkTextFont(std::shared_ptr<RkTypeface> typeface, float size);
  ~RkTextFont();
  RkTextFont(const RkTextFont&) = delete;
  RkTextFont& operator=(const RkTextFont&) = delete;

  const std::shared_ptr<RkTypeface>& typeface() const { return typeface_; }
  float size() const { return size_; }
  hb_font_t* hbFont() const { return hbFont_; }
  float ascent() const { return ascent_; }
  float descent() const { return descent_; }
  float leading() const { return leading_; }

 private:
  std::shared_ptr<RkTypeface> typeface_;
  float size_;
  hb_font_t* hbFont_ = nullptr;
  float ascent_ = 0.0f;
  float descent_ = 0.0f;
  float leading_ = 0.0f;
};

class RkTextFontProvider {
 public:
  RkTextFontProvider();
  ~RkTextFontProvider();
  RkTextFontProvider(const RkTextFontProvider&) = delete;
  RkTextFontProvider& operator=(const RkTextFontProvider&) = delete;

  FT_LibraryRec_* library() const { return library_; }
  // The installed typeface closest to family, weight and slant; the default
  // sans family when the family matches nothing. Null only without fonts.
  std::shared_ptr<RkTypeface> match(const std::string& family, int weight, bool italic);
  // A typeface of the same weight and slant that has the character, or null.
  std::shared_ptr<RkTypeface> fallbackFor(uint32_t codepoint, int weight, bool italic);

 private:
  std::shared_ptr<RkTypeface> load(const std::string& file, int index);

  FT_LibraryRec_* library_ = nullptr;
  std::map<std::tuple<std::string, int, bool>, std::shared_ptr<RkTypeface>> matches_;
  std::map<std::tuple<uint32_t, int, bool>, std::shared_ptr<RkTypeface>> fallbacks_;
  std::map<std::pair<std::string, int>, std::shared_ptr<RkTypeface>> loaded_;
};
