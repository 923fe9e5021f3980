/*
 * Lays out styled UTF-8 paragraphs and paints them into a premultiplied 4-byte bitmap with ICU
 * bidi, HarfBuzz shaping and FreeType outlines. layoutParagraph shapes each style's text, breaks
 * the glyphs into lines and stores them as text segments; formatLines then gives these
 * box-relative positions, and drawTextLine passes them to shapeText, which shapes each segment
 * again and blends its glyph masks. measureParagraph keeps one layout under a token, and a later
 * drawTextParagraph with that token uses it up. Fonts are shared through sizedFonts_ by both
 * layout and drawing. The canvas exists only if the constructor found a drawable bitmap, and the
 * drawing calls return early without it.
 */
#include "media/core/subtitle/text_render/RkHbTextRenderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include <hb.h>
#include <unicode/ubidi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "media/core/subtitle/text_render/RkTextFont.h"
#include "media/core/subtitle/text_render/RkTextImageEncoder.h"
#include "media/core/utils/RkCoreLog.h"

namespace {

constexpr const char* kHbTextRendererTag = "RkPlayerCore.TextRender";
// The shaper never wraps: every style run is shaped on one line this wide.
constexpr float kUnlimitedWidth = 2147483648.0f;
constexpr float kSyntheticBoldFactor = 0.035f;
// Compared with the weight of the matched typeface, not the requested one, so a face that is
// already heavy is not thickened again.
constexpr int kSyntheticBoldBelowWeight = 600;
constexpr uint32_t kReplacementChar = 0xFFFD;
// Text placed farther than this from the bitmap's origin is not drawn.
constexpr float kFarOff = 1.0e7f;

// The character at `offset` of UTF-8 `text` and its length in bytes; an
// invalid sequence reads as U+FFFD of length 1.
uint32_t decodeUtf8(const std::string& text, size_t offset, size_t* length) {
  // Bytes are read as unsigned, because plain char may be signed and a lead byte such as 0xE2
  // would then compare as less than 0x80.
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  *length = 1;
  // The length stays 1 even here and for invalid bytes, so a loop that steps by it keeps moving
  // forward.
  if (offset >= text.size()) return kReplacementChar;
  const uint8_t lead = byte(offset);
  if (lead < 0x80) return lead;
  int extra = 0;
  uint32_t cp = 0;
  // Smallest code point that needs this many bytes; a smaller result is an overlong form and is
  // rejected below.
  uint32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return kReplacementChar;
  }
  // offset + extra is the index of the sequence's last byte, so a sequence cut off by the end of
  // the text is refused before any read past it.
  if (offset + extra >= text.size()) return kReplacementChar;
  for (int i = 1; i <= extra; ++i) {
    const uint8_t next = byte(offset + i);
    if ((next & 0xC0) != 0x80) return kReplacementChar;
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
    cp = (cp << 6) | (next & 0x3F);
  }
  // Refuses overlong forms (C0 80 gives 0, below 0x80), values past the Unicode range and
  // surrogates, which would otherwise corrupt the UTF-16 copy made for the bidi pass.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacementChar;
  *length = static_cast<size_t>(extra) + 1;
  return cp;
}

// Number of UTF-8 characters, or -1 for an invalid sequence.
int countUtf8(const std::string& text) {
  int count = 0;
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    const uint32_t cp = decodeUtf8(text, i, &length);
    // A U+FFFD that is really written in the text also decodes to the replacement value; its
    // three-byte length tells it from a decoding error.
    if (cp == kReplacementChar && !(length == 3 && text.compare(i, 3, "\xEF\xBF\xBD") == 0)) return -1;
    i += length;
    ++count;
  }
  return count;
}

// Places where layoutParagraph may end a line without cutting a word. U+00A0 is not among them, so
// words joined by it count as one word.
bool isBreakSpace(uint32_t cp) {
  return cp == 0x20 || cp == 0x1680 || cp == 0x180E || (cp >= 0x2000 && cp <= 0x200B) || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Both controls are shaped without width or ink, but only '\n' ends a line in layoutParagraph.
bool isLineControl(uint32_t cp) { return cp == '\n' || cp == '\r'; }

// Rounded division by 255 using shifts, for products of two byte values: 128 * 255 = 32640 gives
// 128, and 255 * 255 gives 255.
inline uint8_t div255(unsigned value) { return static_cast<uint8_t>((value + 128 + ((value + 128) >> 8)) >> 8); }

// Styles carry only a bold flag, so just these two weights are ever asked of the font provider.
int weightOf(const RkTextStyle& style) { return (style.styleFlags & kRkTextStyleBold) ? 700 : 400; }
bool italicOf(const RkTextStyle& style) { return (style.styleFlags & kRkTextStyleItalic) != 0; }

// One shaped glyph, with its distances in pixels. A positive yOffset points up, so shapeText
// subtracts it from the downward bitmap y.
struct Glyph {
  uint32_t id = 0;
  uint32_t cluster = 0;  // UTF-8 offset into the shaped text
  float advance = 0.0f;
  float xOffset = 0.0f;
  float yOffset = 0.0f;
  bool invisible = false;  // line controls: no ink, no advance
};

// Glyphs of one stretch of text that shares a font and a direction; begin and length are bytes
// within the text of its own style run.
struct ShapedRun {
  std::shared_ptr<RkTextFont> font;
  bool rtl = false;
  std::vector<Glyph> glyphs;
  size_t begin = 0;
  size_t length = 0;
  // Index into paragraph.runs, counting empty styles too, so the text can be looked up again while
  // breaking lines.
  int styleRun = 0;
  // Sort key for text order. It starts as the byte offset and is renumbered by layoutParagraph
  // when right-to-left text spans several styles.
  int order = 0;
};

}  // namespace

// The bitmap's pixels as the renderer draws them (premultiplied, 4 bytes).
struct RkHbTextRenderer::Canvas {
  // Points into bitmap_'s own memory, so that allocation must stay in place for as long as the
  // canvas is used.
  uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  bool bgra = false;

  // Scales the colours by alpha and puts them in the bitmap's byte order: 0x80FF0000 becomes {128,
  // 0, 0, 128} for RGBA and {0, 0, 128, 128} for BGRA.
  void premultiplied(uint32_t argb, uint8_t out[4]) const {
    const unsigned a = argb >> 24;
    const uint8_t r = div255(((argb >> 16) & 0xFF) * a);
    const uint8_t g = div255(((argb >> 8) & 0xFF) * a);
    const uint8_t b = div255((argb & 0xFF) * a);
    out[0] = bgra ? b : r;
    out[1] = g;
    out[2] = bgra ? r : b;
    out[3] = static_cast<uint8_t>(a);
  }

  // Source-over of `argb` at coverage `cover` onto pixel (x, y).
  void blend(int x, int y, uint32_t argb, uint8_t cover) {
    // Clipping happens here for each pixel, so callers may pass glyph masks that hang over the
    // bitmap's edges.
    if (x < 0 || y < 0 || x >= width || y >= height || cover == 0) return;
    const unsigned alpha = div255((argb >> 24) * cover);
    if (alpha == 0) return;
    // Rows are taken as tightly packed, width * 4 bytes each with no padding.
    uint8_t* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
    const unsigned r = div255(((argb >> 16) & 0xFF) * alpha);
    const unsigned g = div255(((argb >> 8) & 0xFF) * alpha);
    const unsigned b = div255((argb & 0xFF) * alpha);
    const unsigned keep = 255 - alpha;
    const unsigned src[4] = {bgra ? b : r, g, bgra ? r : b, alpha};
    // Each source channel is at most alpha and the kept part at most 255 - alpha, so the sum fits
    // a byte. White at alpha 128 over opaque black gives 128 for the colours and 128 + 127 = 255
    // for alpha.
    for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>(std::min(255u, src[c] + div255(p[c] * keep)));
  }
};

namespace {

// Coverage of one glyph: a rectangle of bytes placed at (left, top).
struct Mask {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> cover;
};

// Takes ownership of the glyph and releases it on both paths, so callers must not use or free it
// afterwards. A failed rendering returns an empty mask, which draws nothing.
Mask maskFromGlyph(FT_Glyph glyph, bool antiAlias) {
  Mask mask;
  // The last argument makes FreeType free the outline once it is replaced by the bitmap; on
  // failure the outline is left alone and still has to be released.
  if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
    FT_Done_Glyph(glyph);
    return mask;
  }
  auto* bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
  const FT_Bitmap& bitmap = bitmapGlyph->bitmap;
  mask.left = bitmapGlyph->left;
  // FreeType measures top upwards from the baseline while the mask counts downwards, hence the
  // sign change.
  mask.top = -bitmapGlyph->top;
  mask.width = static_cast<int>(bitmap.width);
  mask.height = static_cast<int>(bitmap.rows);
  mask.cover.resize(static_cast<size_t>(mask.width) * mask.height);
  for (int y = 0; y < mask.height; ++y) {
    // Rows are stepped by pitch, which can be larger than the width because of padding.
    const uint8_t* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
    for (int x = 0; x < mask.width; ++x) {
      const uint8_t value = row[x];
      // Without anti-aliasing the coverage is cut at the middle: 127 becomes 0 and 128 becomes
      // 255.
      mask.cover[static_cast<size_t>(y) * mask.width + x] = antiAlias ? value : (value >= 128 ? 255 : 0);
    }
  }
  FT_Done_Glyph(glyph);
  return mask;
}

// The union of two masks, taking the larger coverage.
Mask unite(const Mask& a, const Mask& b) {
  // An empty mask still has its position at (0, 0), which would stretch the union's rectangle for
  // nothing.
  if (a.cover.empty()) return b;
  if (b.cover.empty()) return a;
  Mask out;
  out.left = std::min(a.left, b.left);
  out.top = std::min(a.top, b.top);
  // Right edge minus the new left edge: masks at 0 with width 10 and at -1 with width 12 give left
  // -1 and width 11 + 1 = 12.
  out.width = std::max(a.left + a.width, b.left + b.width) - out.left;
  out.height = std::max(a.top + a.height, b.top + b.height) - out.top;
  out.cover.assign(static_cast<size_t>(out.width) * out.height, 0);
  for (const Mask* m : {&a, &b}) {
    for (int y = 0; y < m->height; ++y) {
      for (int x = 0; x < m->width; ++x) {
        uint8_t& dst = out.cover[static_cast<size_t>(y + m->top - out.top) * out.width + (x + m->left - out.left)];
        dst = std::max(dst, m->cover[static_cast<size_t>(y) * m->width + x]);
      }
    }
  }
  return out;
}

// Shapes `text` (left-to-right paragraph, no wrapping) with `font`, falling
// back per character to a typeface that has it; runs come in visual order
// with their UTF-8 begin offsets as order numbers.
std::vector<ShapedRun> shapeRuns(const std::string& text, const std::shared_ptr<RkTextFont>& font, int weight,
                                 bool italic, RkTextFontProvider* fonts,
                                 std::map<std::pair<const RkTypeface*, float>, std::shared_ptr<RkTextFont>>* sized) {
  std::vector<ShapedRun> runs;
  if (text.empty() || !font) return runs;

  // Characters with their UTF-8 offsets, and the UTF-16 form for the bidi pass.
  struct Char {
    // utf16 is the index of the character's first UTF-16 unit, which links a byte offset to the
    // bidi level found for it.
    uint32_t cp;
    size_t offset;
    size_t length;
    int32_t utf16;
  };
  std::vector<Char> chars;
  std::vector<UChar> utf16;
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    const uint32_t cp = decodeUtf8(text, i, &length);
    chars.push_back(Char{cp, i, length, static_cast<int32_t>(utf16.size())});
    // Characters above U+FFFF take a surrogate pair: U+1F600 leaves 0xF600 after the subtraction
    // and becomes D83D DE00.
    if (cp >= 0x10000) {
      utf16.push_back(static_cast<UChar>(0xD800 + ((cp - 0x10000) >> 10)));
      utf16.push_back(static_cast<UChar>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      utf16.push_back(static_cast<UChar>(cp));
    }
    i += length;
  }

  // Level 0 everywhere is the fallback: if ICU fails at any step, the text is still shaped, as
  // left-to-right.
  std::vector<UBiDiLevel> levels(utf16.size(), 0);
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(utf16.size()), 0, &status);
  if (U_SUCCESS(status)) {
    ubidi_setPara(bidi, utf16.data(), static_cast<int32_t>(utf16.size()), UBIDI_LTR, nullptr, &status);
    if (U_SUCCESS(status)) {
      const UBiDiLevel* got = ubidi_getLevels(bidi, &status);
      if (U_SUCCESS(status) && got) std::copy(got, got + utf16.size(), levels.begin());
    }
  }
  if (bidi) ubidi_close(bidi);

  // Logical runs of equal level and typeface.
  struct Piece {
    // A stretch of bytes from begin up to but not including end, kept in text order until the
    // visual reordering below.
    size_t begin;
    size_t end;
    UBiDiLevel level;
    std::shared_ptr<RkTypeface> typeface;
  };
  std::vector<Piece> pieces;
  const std::shared_ptr<RkTypeface>& primary = font->typeface();
  for (const Char& c : chars) {
    const UBiDiLevel level = levels[c.utf16];
    std::shared_ptr<RkTypeface> typeface = primary;
    // Line controls stay with the primary typeface even if it has no glyph for them, since they
    // are never drawn and need no fallback lookup.
    if (!primary->hasGlyph(c.cp) && !isLineControl(c.cp)) {
      // The previous piece's typeface is tried before the provider, so a word in a fallback script
      // stays in one piece and is shaped as a whole. If nothing has the character, the primary
      // typeface keeps it.
      if (!pieces.empty() && pieces.back().typeface->hasGlyph(c.cp)) {
        typeface = pieces.back().typeface;
      } else if (auto fallback = fonts->fallbackFor(c.cp, weight, italic)) {
        typeface = fallback;
      }
    }
    if (!pieces.empty() && pieces.back().level == level && pieces.back().typeface == typeface) {
      pieces.back().end = c.offset + c.length;
    } else {
      pieces.push_back(Piece{c.offset, c.offset + c.length, level, typeface});
    }
  }

  std::vector<UBiDiLevel> runLevels;
  for (const Piece& p : pieces) runLevels.push_back(p.level);
  std::vector<int32_t> visual(pieces.size());
  for (size_t i = 0; i < visual.size(); ++i) visual[i] = static_cast<int32_t>(i);
  // Turns levels into a map from visual to text position: levels {0, 1, 1, 0} give {0, 2, 1, 3},
  // so the two right-to-left pieces trade places.
  if (!pieces.empty()) ubidi_reorderVisual(runLevels.data(), static_cast<int32_t>(runLevels.size()), visual.data());

  hb_buffer_t* buffer = hb_buffer_create();
  for (int32_t index : visual) {
    const Piece& p = pieces[index];
    std::shared_ptr<RkTextFont> runFont = font;
    if (p.typeface != primary) {
      // Fallback fonts go into the same map that fontFor uses, so one typeface at one size is set
      // up once for both.
      auto& slot = (*sized)[{p.typeface.get(), font->size()}];
      if (!slot) slot = std::make_shared<RkTextFont>(p.typeface, font->size());
      runFont = slot;
    }
    ShapedRun run;
    run.font = runFont;
    // In the bidi algorithm odd levels run right to left and even levels left to right.
    run.rtl = (p.level & 1) != 0;
    run.begin = p.begin;
    run.length = p.end - p.begin;
    run.order = static_cast<int>(p.begin);

    hb_buffer_clear_contents(buffer);
    // The whole text is passed with the piece as a range in it. HarfBuzz then sees the
    // neighbouring characters, which matter for joining scripts, and the clusters come back as
    // offsets into the whole text rather than the piece.
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(p.begin),
                       static_cast<int>(p.end - p.begin));
    // Set before the guess below, which fills in only what is still unset, here the script and
    // language.
    hb_buffer_set_direction(buffer, run.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(runFont->hbFont(), buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
    run.glyphs.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
      Glyph g;
      g.id = infos[i].codepoint;
      g.cluster = infos[i].cluster;
      // Positions are read as 1/64 pixel units: 640 becomes an advance of 10.
      g.advance = static_cast<float>(positions[i].x_advance) / 64.0f;
      g.xOffset = static_cast<float>(positions[i].x_offset) / 64.0f;
      g.yOffset = static_cast<float>(positions[i].y_offset) / 64.0f;
      size_t length = 1;
      // A line break has no glyph of its own: it takes no room and leaves no
      // box behind.
      if (g.cluster < text.size() && isLineControl(decodeUtf8(text, g.cluster, &length))) {
        g.invisible = true;
        g.advance = 0.0f;
      }
      run.glyphs.push_back(g);
    }
    runs.push_back(std::move(run));
  }
  hb_buffer_destroy(buffer);
  return runs;
}

// Width of the text on a single line; invisible line controls add nothing, since their advance was
// set to 0.
float advanceOf(const std::vector<ShapedRun>& runs) {
  float width = 0.0f;
  for (const ShapedRun& run : runs)
    for (const Glyph& g : run.glyphs) width += g.advance;
  return width;
}

}  // namespace

// Leaves canvas_ null whenever the bitmap can't be drawn on, and the drawing methods test that
// pointer instead of an error code.
RkHbTextRenderer::RkHbTextRenderer(std::shared_ptr<RkTextBitmap> bitmap)
    : bitmap_(std::move(bitmap)), fonts_(std::make_unique<RkTextFontProvider>()) {
  RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, kHbTextRendererTag, "RkSkTextRenderer constructor");
  if (!bitmap_) return;
  const int32_t type = bitmap_->colorType();
  // Stays 0 for a colour type that can't be drawn on, which the check below turns into "no
  // canvas".
  int canvasBytesPerPixel = 0;
  switch (type) {
    case kRkTextColorTypeRgba8888:
    case kRkTextColorTypeBgra8888:
      canvasBytesPerPixel = 4;
      break;
    case kRkTextColorTypeNone:
      break;
    default:
      // RGB 565 has no alpha to draw anti-aliased text into; it is drawn on
      // by nothing here.
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kHbTextRendererTag, "convertColorType error! Unknown color type!");
      break;
  }
  // This comes before the format check, so a bitmap of an undrawable type gets its pixels
  // allocated as well.
  if (bitmap_->width() < 1 || bitmap_->height() < 1 || !bitmap_->getPixels()) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kHbTextRendererTag, "The bitmap is empty! Try allocate pixels here!");
    bitmap_->allocPixels();
    if (bitmap_->width() < 1 || bitmap_->height() < 1 || !bitmap_->getPixels()) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kHbTextRendererTag, "The bitmap allocPixels failed!");
      return;
    }
  }
  // Canvas addresses four bytes per pixel, so a bitmap with another pixel size would be written
  // out of bounds.
  if (canvasBytesPerPixel == 0 || canvasBytesPerPixel != bitmap_->getBytesPerPixel()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kHbTextRendererTag, "bytes per pixel mismatch, no canvas for color type %d", type);
    return;
  }
  // All zero is transparent black in premultiplied form, the starting point that blend composes
  // onto.
  memset(bitmap_->getPixels(), 0, bitmap_->getByteSize());
  canvas_ = std::make_unique<Canvas>();
  canvas_->pixels = bitmap_->getPixels();
  canvas_->width = bitmap_->width();
  canvas_->height = bitmap_->height();
  canvas_->bgra = type == kRkTextColorTypeBgra8888;
}

RkHbTextRenderer::~RkHbTextRenderer() {
  // Lines and sized fonts are released here, while fonts_, which supplies the FreeType library,
  // still exists.
  cachedLines_.clear();
  cachedFont_.reset();
  sizedFonts_.clear();
  RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, kHbTextRendererTag, "~RkSkTextRenderer() destructor");
}

// Remembers the last style in front of the typeface match, since neighbouring calls often repeat
// it. Returns null if no typeface matches, and the remembered style then stays as it was.
std::shared_ptr<RkTextFont> RkHbTextRenderer::fontFor(const RkTextStyle& style) {
  if (hasCachedStyle_ && cachedFont_ && cachedStyle_.size == style.size && cachedStyle_.color == style.color &&
      cachedStyle_.fontFamily == style.fontFamily && cachedStyle_.styleFlags == style.styleFlags)
    return cachedFont_;
  auto typeface = fonts_->match(style.fontFamily, weightOf(style), italicOf(style));
  if (!typeface) return nullptr;
  // A negative size becomes 0, and text of size 0 is skipped when drawing.
  const float size = style.size < 0.0f ? 0.0f : style.size;
  auto& slot = sizedFonts_[{typeface.get(), size}];
  if (!slot) slot = std::make_shared<RkTextFont>(typeface, size);
  cachedStyle_ = style;
  // The text plays no part in choosing a font, so it is dropped rather than kept alive in the
  // cache.
  cachedStyle_.text.clear();
  hasCachedStyle_ = true;
  cachedFont_ = slot;
  return slot;
}

// Reports the weight of the typeface actually matched, which can differ from the 400 or 700 asked
// for; 0 means there was no match.
int RkHbTextRenderer::typefaceWeight(const RkTextStyle& style) {
  auto font = fontFor(style);
  return font ? font->typeface()->weight() : 0;
}

// Works in stages: shape each style, put the runs in text order, cut them into lines, compute line
// metrics, and with right-to-left text merge each line into one segment. The segments hold text
// and not glyphs, so drawing shapes them again.
std::vector<RkHbTextRenderer::Line> RkHbTextRenderer::layoutParagraph(const RkTextParagraph& paragraph,
                                                                      float boxWidth) {
  ++layoutCount_;
  std::vector<Line> lines;
  std::vector<ShapedRun> runs;
  bool hasRtl = false;
  int styleRuns = 0;
  for (size_t s = 0; s < paragraph.runs.size(); ++s) {
    const RkTextStyle& style = paragraph.runs[s];
    if (style.text.empty()) continue;
    ++styleRuns;
    auto font = fontFor(style);
    if (!font) continue;
    std::vector<ShapedRun> shaped =
        shapeRuns(style.text, font, weightOf(style), italicOf(style), fonts_.get(), &sizedFonts_);
    for (ShapedRun& run : shaped) {
      run.styleRun = static_cast<int>(s);
      if (run.rtl) {
        // Right-to-left glyphs arrive in visual order with falling clusters. Line breaking walks
        // forward and cuts the text by cluster, so they are put in text order; the stable sort
        // keeps glyphs of one cluster as the shaper placed them.
        std::stable_sort(run.glyphs.begin(), run.glyphs.end(),
                         [](const Glyph& a, const Glyph& b) { return a.cluster < b.cluster; });
        hasRtl = true;
      }
      runs.push_back(std::move(run));
    }
  }

  if (hasRtl) {
    // Byte offsets from different style runs can't be compared, so the runs get new numbers here.
    // With a single style the offsets already give the text order.
    if (styleRuns > 1) {
      int next = 0;
      std::vector<ShapedRun*> pendingRtl;
      const auto flush = [&]() {
        // Neighbouring right-to-left runs are numbered back to front: left, right A, right B, left
        // receive 0, 2, 1, 3.
        for (auto it = pendingRtl.rbegin(); it != pendingRtl.rend(); ++it) (*it)->order = next++;
        pendingRtl.clear();
      };
      for (ShapedRun& run : runs) {
        if (run.rtl) {
          pendingRtl.push_back(&run);
        } else {
          flush();
          run.order = next++;
        }
      }
      flush();
    }
    std::stable_sort(runs.begin(), runs.end(), [](const ShapedRun& a, const ShapedRun& b) { return a.order < b.order; });
  }

  // Line breaking.
  Line current;
  float lineWidth = 0.0f;
  const auto closeLine = [&]() {
    lines.push_back(std::move(current));
    // A moved-from line has no dependable contents, so a fresh one is set before more segments are
    // added.
    current = Line{};
    lineWidth = 0.0f;
  };
  // Returns 0 past the end of the text, which is neither a newline nor a break space.
  const auto charAt = [&](const std::string& text, uint32_t cluster) -> uint32_t {
    size_t length = 1;
    return cluster < text.size() ? decodeUtf8(text, cluster, &length) : 0;
  };
  // Byte offset where the text before `glyph` ends: the next glyph's cluster, or the run's end.
  // With begin 4 and six one-byte glyphs, glyph 3 gives 7 and glyph 6 gives 10.
  const auto pieceEnd = [](const ShapedRun& run, size_t glyph) -> size_t {
    return glyph < run.glyphs.size() ? run.glyphs[glyph].cluster : run.begin + run.length;
  };
  const auto makeSegment = [&](const ShapedRun& run, const std::string& piece, float width) {
    Segment segment;
    // The full style is copied and only its text replaced, so each segment can be drawn without
    // the paragraph.
    segment.style = paragraph.runs[run.styleRun];
    segment.style.text = piece;
    segment.font = run.font;
    segment.width = width;
    segment.order = run.order;
    current.segments.push_back(std::move(segment));
  };

  size_t runIndex = 0;
  // First glyph of the current run not yet placed; it carries over between passes when a run is
  // spread over several lines.
  size_t start = 0;
  bool stop = false;
  while (!stop && runIndex < runs.size()) {
    const ShapedRun& run = runs[runIndex];
    const std::string& text = paragraph.runs[run.styleRun].text;
    const size_t n = run.glyphs.size();
    if (start >= n || text.empty()) break;

    // Measures up to and including the next newline, or to the run's end; `end` is one past the
    // last glyph counted.
    float sum = 0.0f;
    size_t end = start;
    bool newline = false;
    for (; end < n; ++end) {
      sum += run.glyphs[end].advance;
      if (charAt(text, run.glyphs[end].cluster) == '\n') {
        ++end;
        newline = true;
        break;
      }
    }

    // A strict comparison: text exactly as wide as the space left goes to the breaking code below,
    // which can take all of it and then closes the line.
    if (lineWidth + sum < boxWidth) {
      const size_t from = run.glyphs[start].cluster;
      const size_t to = pieceEnd(run, end);
      // A falling offset would wrap around in the unsigned subtraction, so the layout stops
      // instead.
      if (to < from || to > text.size()) break;
      makeSegment(run, text.substr(from, to - from), sum);
      // The newline stays in the segment's text. An empty line between two newlines therefore
      // still has a segment, and with it a font to take its height from.
      if (newline)
        closeLine();
      else
        lineWidth += sum;
      start = end;
      if (start >= n) {
        ++runIndex;
        start = 0;
      }
      continue;
    }

    // shapedRunBreakLine: where the run breaks in the space left.
    const float spaceLeft = boxWidth - lineWidth;
    // Stands for "everything left fits" unless the walk below finds an earlier place.
    size_t breakAt = n;
    float width = 0.0f;
    size_t wordStart = start;
    bool previousSpace = false;
    float walked = 0.0f;
    for (size_t i = start; i < n; ++i) {
      const uint32_t cp = run.glyphs[i].cluster < text.size() ? charAt(text, run.glyphs[i].cluster) : 0;
      if (cp == '\n') {
        breakAt = i;
        break;
      }
      const bool space = isBreakSpace(cp);
      // A word starts at the first character after a space, so trailing spaces stay on the line
      // before it.
      if (!space && previousSpace) wordStart = i;
      if (walked + run.glyphs[i].advance > spaceLeft) {
        // A space that doesn't fit starts the next line.
        if (space) {
          breakAt = i;
        } else {
          // Width of the part of the word already walked, without the glyph that overflows. In a
          // box of 400, a part of 60 is under the quarter (100), so the word moves to the next
          // line; a part of 120 is split here instead. If the overflowing glyph is the run's last
          // one, it stays, slightly past the box, rather than standing alone on the next line.
          float word = 0.0f;
          for (size_t k = wordStart; k < i; ++k) word += run.glyphs[k].advance;
          if (word < 0.25f * boxWidth)
            breakAt = wordStart;
          else
            breakAt = (i + 1 == n) ? n : i;
        }
        break;
      }
      walked += run.glyphs[i].advance;
      previousSpace = space;
    }
    bool taken = false;
    if (breakAt > start) {
      for (size_t k = start; k < breakAt; ++k) width += run.glyphs[k].advance;
      const size_t from = run.glyphs[start].cluster;
      const size_t to = pieceEnd(run, breakAt);
      if (to > from && to <= text.size()) {
        makeSegment(run, text.substr(from, to - from), width);
        taken = true;
        start = breakAt;
      }
    }
    // Nothing fitted on an empty line, so another pass would meet the same state and never finish.
    if (current.segments.empty() && !taken) break;
    // If nothing was taken, the earlier segments form this line and the same glyphs are tried
    // again with the full box width.
    closeLine();
    if (start >= n) {
      ++runIndex;
      start = 0;
      // The line has just been closed, so a run holding only a newline is skipped; otherwise it
      // would add an empty line.
      if (runIndex < runs.size() && runs[runIndex].glyphs.size() == 1 &&
          charAt(paragraph.runs[runs[runIndex].styleRun].text, runs[runIndex].glyphs[0].cluster) == '\n')
        ++runIndex;
    }
  }
  // Text that doesn't end in a newline or at a forced break still has its last line open here.
  if (!current.segments.empty()) closeLine();

  // Line metrics: every segment's baseline on the line's one baseline.
  for (Line& line : lines) {
    float ascent = 0.0f;
    float descent = 0.0f;
    float leading = 0.0f;
    for (const Segment& segment : line.segments) {
      ascent = std::min(ascent, segment.font->ascent());
      descent = std::max(descent, segment.font->descent());
      leading = std::max(leading, segment.font->leading());
    }
    // Ascent is negative, as it lies above the baseline: leading 1, descent 5 and ascent -20 give
    // a height of 26.
    line.height = leading + descent - ascent;
    line.baselineOffsets.clear();
    // How far a segment's top moves down so the baselines meet: ascent -12 on a line with -20
    // gives 8, and shapeText then adds its own 12 to reach the same 20.
    for (const Segment& segment : line.segments) line.baselineOffsets.push_back(segment.font->ascent() - ascent);
  }

  // With right-to-left text each line is drawn as one piece in its first
  // segment's style, so that the shaper orders the right-to-left parts.
  if (hasRtl) {
    for (Line& line : lines) {
      if (line.segments.empty()) continue;
      // Segments must be in text order before joining, because the shaper expects logical order
      // and does the visual reordering itself.
      std::stable_sort(line.segments.begin(), line.segments.end(),
                       [](const Segment& a, const Segment& b) { return a.order < b.order; });
      Segment merged = line.segments.front();
      for (size_t k = 1; k < line.segments.size(); ++k) merged.style.text += line.segments[k].style.text;
      const RkTextStyle& style = merged.style;
      // Measured again, since the joined text uses the first segment's font and the old widths no
      // longer add up to it.
      merged.width = advanceOf(shapeRuns(style.text, merged.font, weightOf(style), italicOf(style), fonts_.get(),
                                         &sizedFonts_));
      line.segments.assign(1, std::move(merged));
      line.baselineOffsets.resize(1);
    }
  }
  return lines;
}

// Positions are relative to the box, and drawTextLine adds its origin. Alignment is applied here
// and not in the layout, so a cached layout can be drawn with a different alignment or line
// spacing.
void RkHbTextRenderer::formatLines(std::vector<Line>* lines, float boxWidth, const RkParagraphStyle& style) const {
  RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, kHbTextRendererTag, "formatLines, line size: %d", static_cast<int>(lines->size()));
  float y = 0.0f;
  for (Line& line : *lines) {
    float total = 0.0f;
    for (const Segment& segment : line.segments) total += segment.width;
    float offset = 0.0f;
    // In a box of 300, a line of 200 starts at 100 when right-aligned and at 50 when centred. A
    // line wider than the box gets a negative offset.
    if (style.textAlign == kRkTextAlignRight)
      offset = boxWidth - total;
    else if (style.textAlign == kRkTextAlignCenter)
      offset = (boxWidth - total) * 0.5f;
    float x = offset;
    for (size_t k = 0; k < line.segments.size(); ++k) {
      Segment& segment = line.segments[k];
      segment.x = x;
      segment.y = y + (line.segments.size() > 1 ? line.baselineOffsets[k] : 0.0f);
      x += segment.width;
    }
    y += line.height + style.lineSpacing;
  }
}

void RkHbTextRenderer::measureParagraph(RkTextSize* size, const RkTextParagraph& paragraph, const RkTextBox& box,
                                        const RkParagraphStyle& style, int32_t* token) {
  cachedLines_ = layoutParagraph(paragraph, box.width());
  // Only one layout is kept, so each measurement makes the token of the one before it useless.
  layoutToken_ = ++tokenCounter_;
  if (layoutToken_ == 0) layoutToken_ = ++tokenCounter_;  // 0 means "nothing cached"
  // The drawn height: the line spacing that the draw puts between lines
  // counts too, or a box fitted to this height cuts off the last line.
  float height = 0.0f;
  for (const Line& line : cachedLines_) height += line.height;
  // Three lines of height 26 with spacing 4 measure 86 here, against 90 in
  // measureParagraphWithSpacing.
  if (!cachedLines_.empty()) height += style.lineSpacing * static_cast<float>(cachedLines_.size() - 1);
  if (size) *size = RkTextSize{box.width(), height};
  if (token) *token = layoutToken_;
}

void RkHbTextRenderer::measureParagraphWithSpacing(RkTextSize* size, const RkTextParagraph& paragraph,
                                                   const RkTextBox& box, const RkParagraphStyle& style) {
  // The lines stay local, so a token from an earlier measureParagraph remains valid.
  const std::vector<Line> lines = layoutParagraph(paragraph, box.width());
  float height = 0.0f;
  for (const Line& line : lines) height += line.height + style.lineSpacing;
  if (size) *size = RkTextSize{box.width(), height};
}

void RkHbTextRenderer::drawTextParagraph(const RkTextParagraph& paragraph, const RkTextBox& box,
                                         const RkParagraphStyle& style) {
  // Token 0 never matches a cached layout, so this form lays the paragraph out afresh.
  drawTextParagraph(paragraph, box, style, 0);
}

void RkHbTextRenderer::drawTextParagraph(const RkTextParagraph& paragraph, const RkTextBox& box,
                                         const RkParagraphStyle& style, int32_t token) {
  if (!canvas_) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kHbTextRendererTag, "null m_canvas return");
    return;
  }
  if (style.drawBackground) {
    // Clamped to the bitmap first: a box may lie anywhere.
    const auto clampTo = [](float value, int limit) {
      // Clamping comes before the cast because converting a float outside int's range is
      // undefined; NaN passes through clamp and is caught separately.
      return std::isnan(value) ? 0 : static_cast<int>(std::clamp(value, 0.0f, static_cast<float>(limit)));
    };
    // Rounded outwards so that partly covered pixels are filled: left 10.6 and right 20.2 fill
    // columns 10 to 20.
    const int x0 = clampTo(std::floor(box.left), canvas_->width);
    const int y0 = clampTo(std::floor(box.top), canvas_->height);
    const int x1 = clampTo(std::ceil(box.right), canvas_->width);
    const int y1 = clampTo(std::ceil(box.bottom), canvas_->height);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        canvas_->blend(x, y, style.backgroundColor, 255);
  }
  std::vector<Line> lines;
  // A matching token means the paragraph passed here is not laid out or compared, so the caller
  // must pass the same text and box width as when measuring. The layout is moved out, so the token
  // works once; a second draw with it lays out again.
  if (token != 0 && token == layoutToken_) {
    lines = std::move(cachedLines_);
    cachedLines_.clear();
    layoutToken_ = 0;
  } else {
    lines = layoutParagraph(paragraph, box.width());
  }
  formatLines(&lines, box.width(), style);
  for (const Line& line : lines) drawTextLine(line, box.left, box.top);
}

// Draws back to front: the outline first, then the text over it, so the fill hides the inner half
// of the outline.
void RkHbTextRenderer::drawTextLine(const Line& line, float originX, float originY) {
  for (const Segment& segment : line.segments) {
    const RkTextStyle& style = segment.style;
    RK_CORE_LOG(RK_LOG_LEVEL_VERBOSE, kHbTextRendererTag, "FamilyName:%s", segment.font->typeface()->family().c_str());
    const float x = originX + segment.x;
    const float y = originY + segment.y;
    // The stroke is centred on the glyph's edge, so an outline width of 4 shows about 2 pixels
    // outside the letter.
    if (style.outlineEnabled && style.outlineWidth > 0.0f)
      shapeText(style.text, x, y, segment.font, style.outlineColor, style.outlineWidth, false, false);
    float boldStroke = 0.0f;
    // The provider may return a lighter face than the bold flag asked for; a stroke in the text
    // colour then thickens it.
    if ((style.styleFlags & kRkTextStyleBold) && segment.font->typeface()->weight() < kSyntheticBoldBelowWeight)
      boldStroke = segment.font->size() * kSyntheticBoldFactor;
    shapeText(style.text, x, y, segment.font, style.color, boldStroke, true, true);
    if (style.text.find('%') == std::string::npos)
      RK_CORE_LOG(RK_LOG_LEVEL_VERBOSE, kHbTextRendererTag, "UTF count:%d, string: %s", countUtf8(style.text),
                  style.text.c_str());
  }
}

// Shapes the text again on one line and paints it, with fill, stroke or both. Fallback fonts may
// differ from run to run, but all share the baseline taken from `font`.
void RkHbTextRenderer::shapeText(const std::string& text, float x, float y, const std::shared_ptr<RkTextFont>& font,
                                 uint32_t color, float strokeWidth, bool fill, bool antiAlias) {
  RK_CORE_LOG(RK_LOG_LEVEL_VERBOSE, kHbTextRendererTag, "shapeText, offest x:%f, y:%f", x, y);
  if (!canvas_ || text.empty() || !font) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kHbTextRendererTag, "null m_canvas or null text return");
    return;
  }
  // Nothing to draw at size 0, and a place far off the bitmap (or not a
  // number) would not fit the pixel arithmetic.
  if (!(font->size() > 0.0f) || !(std::fabs(x) < kFarOff) || !(std::fabs(y) < kFarOff)) return;
  const int weight = font->typeface()->weight();
  const std::vector<ShapedRun> runs =
      shapeRuns(text, font, weight, font->typeface()->italic(), fonts_.get(), &sizedFonts_);
  // (x, y) is the top-left: the baseline lies one ascent below.
  const float baseline = y - font->ascent();
  FT_Stroker stroker = nullptr;
  if (strokeWidth > 0.0f) {
    // If the stroker can't be created, the text is still drawn, only without its stroke.
    if (FT_Stroker_New(fonts_->library(), &stroker) != 0) stroker = nullptr;
    // FreeType takes the radius, half the width, in 1/64 pixels: a width of 1.4 gives 0.7 * 64,
    // rounded to 45.
    if (stroker)
      FT_Stroker_Set(stroker, static_cast<FT_Fixed>(std::lround(strokeWidth * 0.5f * 64.0f)),
                     FT_STROKER_LINECAP_BUTT, FT_STROKER_LINEJOIN_MITER_VARIABLE, 4 << 16);
  }
  float pen = x;
  for (const ShapedRun& run : runs) {
    FT_Face face = run.font->typeface()->ftFace();
    // The size is state of the face, which fonts of different sizes share, so it is set again for
    // each run. At 72 dpi one point equals one pixel.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(run.font->size() * 64.0f)), 72, 72);
    for (const Glyph& glyph : run.glyphs) {
      const float penX = pen + glyph.xOffset;
      // The pen moves before any skip below, so a glyph that can't be drawn still keeps its room.
      // xOffset shifts just this glyph, not those after it.
      pen += glyph.advance;
      if (glyph.invisible || !(std::fabs(penX) < kFarOff)) continue;
      // Hinting is off because glyphs sit at fractional x positions, and embedded bitmaps are
      // refused because stroking needs an outline.
      if (FT_Load_Glyph(face, glyph.id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
      if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) continue;
      FT_Glyph outline = nullptr;
      if (FT_Get_Glyph(face->glyph, &outline) != 0) continue;
      // The position is split into a whole pixel and a remainder that shifts the outline: 12.25
      // gives 12 and 16/64. Taking the floor keeps the remainder positive left of the bitmap too:
      // -0.5 gives -1 and 32/64. Vertically, glyphs snap to whole pixels.
      const int ix = static_cast<int>(std::floor(penX));
      const int iy = static_cast<int>(std::lround(baseline - glyph.yOffset));
      FT_Vector delta{static_cast<FT_Pos>(std::lround((penX - static_cast<float>(ix)) * 64.0f)), 0};
      FT_Glyph_Transform(outline, nullptr, &delta);
      Mask mask;
      if (fill) {
        // maskFromGlyph consumes its glyph, so it gets a copy while the outline is kept for the
        // stroke.
        FT_Glyph copy = nullptr;
        if (FT_Glyph_Copy(outline, &copy) == 0) mask = maskFromGlyph(copy, antiAlias);
      }
      if (stroker) {
        FT_Glyph stroked = nullptr;
        if (FT_Glyph_Copy(outline, &stroked) == 0) {
          // On success the stroked glyph replaces the copy and maskFromGlyph releases it; on
          // failure the copy is still ours to free. Fill and stroke are united and blended once,
          // so a translucent colour isn't applied twice where they overlap.
          if (FT_Glyph_Stroke(&stroked, stroker, 1) == 0)
            mask = unite(mask, maskFromGlyph(stroked, antiAlias));
          else
            FT_Done_Glyph(stroked);
        }
      }
      FT_Done_Glyph(outline);
      for (int my = 0; my < mask.height; ++my)
        for (int mx = 0; mx < mask.width; ++mx)
          canvas_->blend(ix + mask.left + mx, iy + mask.top + my, color,
                         mask.cover[static_cast<size_t>(my) * mask.width + mx]);
    }
  }
  if (stroker) FT_Stroker_Done(stroker);
}

// Here y is the baseline itself, while shapeText takes the top of the text. There is no fallback
// typeface, outline or synthetic bold.
void RkHbTextRenderer::drawOneText(const RkTextStyle& text, float x, float y) {
  if (!canvas_) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kHbTextRendererTag, "null m_canvas return");
    return;
  }
  auto font = fontFor(text);
  if (!font || text.text.empty() || !(font->size() > 0.0f) || !(std::fabs(x) < kFarOff) || !(std::fabs(y) < kFarOff))
    return;
  // No shaping: each character's own glyph from the style's typeface.
  FT_Face face = font->typeface()->ftFace();
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(font->size() * 64.0f)), 72, 72);
  float pen = x;
  const int iy = static_cast<int>(std::lround(y));
  for (size_t i = 0; i < text.text.size();) {
    size_t length = 1;
    const uint32_t cp = decodeUtf8(text.text, i, &length);
    i += length;
    hb_codepoint_t glyph = 0;
    // A character the typeface lacks leaves glyph 0, the font's missing-glyph shape, which is
    // drawn like any other.
    hb_font_get_nominal_glyph(font->hbFont(), cp, &glyph);
    const float advance = static_cast<float>(hb_font_get_glyph_h_advance(font->hbFont(), glyph)) / 64.0f;
    // The pen grows with the text, so the limit is checked for each character and not just at the
    // start.
    if (!(std::fabs(pen) < kFarOff)) break;
    const int ix = static_cast<int>(std::floor(pen));
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_Glyph outline = nullptr;
      if (FT_Get_Glyph(face->glyph, &outline) == 0) {
        FT_Vector delta{static_cast<FT_Pos>(std::lround((pen - static_cast<float>(ix)) * 64.0f)), 0};
        FT_Glyph_Transform(outline, nullptr, &delta);
        // The outline passes to maskFromGlyph, which frees it, so no release follows here.
        const Mask mask = maskFromGlyph(outline, true);
        for (int my = 0; my < mask.height; ++my)
          for (int mx = 0; mx < mask.width; ++mx)
            canvas_->blend(ix + mask.left + mx, iy + mask.top + my, text.color,
                           mask.cover[static_cast<size_t>(my) * mask.width + mx]);
      }
    }
    pen += advance;
  }
}

void RkHbTextRenderer::clear(uint32_t color) {
  if (!canvas_) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kHbTextRendererTag, "null m_canvas return");
    return;
  }
  uint8_t pixel[4];
  // Pixels are replaced and not blended, so the colour has to be premultiplied beforehand; a
  // colour of 0 makes the bitmap fully transparent.
  canvas_->premultiplied(color, pixel);
  const size_t count = static_cast<size_t>(canvas_->width) * canvas_->height;
  for (size_t i = 0; i < count; ++i) memcpy(canvas_->pixels + i * 4, pixel, 4);
}

bool RkHbTextRenderer::encodeBitmap(const std::shared_ptr<IRkTextOutputTarget>& target, int format) {
  // Reads the bitmap directly and needs no canvas, but the red and blue swap and the encoders work
  // on four bytes per pixel.
  if (!target || !bitmap_ || !bitmap_->getPixels() || bitmap_->getBytesPerPixel() != 4) return false;
  std::vector<uint8_t> rgba;
  const uint8_t* pixels = bitmap_->getPixels();
  if (bitmap_->colorType() == kRkTextColorTypeBgra8888) {
    // The encoders are given RGBA order, so BGRA pixels are swapped in a copy and the bitmap stays
    // as drawn. The copy must outlive the encoding, since `pixels` then points into it.
    rgba.assign(pixels, pixels + bitmap_->getByteSize());
    for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    pixels = rgba.data();
  }
  switch (format) {
    case kRkTextEncodeJpeg:
      return rk_text_image::encodeJpeg(pixels, bitmap_->width(), bitmap_->height(), 100, target.get());
    case kRkTextEncodeBmp:
      return rk_text_image::encodeBmp(pixels, bitmap_->width(), bitmap_->height(), target.get());
    default:
      return rk_text_image::encodePng(pixels, bitmap_->width(), bitmap_->height(), target.get());
  }
}
