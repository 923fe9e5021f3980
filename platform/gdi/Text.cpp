// Fonts and text over fontconfig, FreeType and HarfBuzz.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/fonts/FontMatch.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiState.h"
#include "support/TextConv.h"

namespace platform::gdi {
namespace {

// Used when a font asks for height 0.
constexpr int kDefaultPixelSize = 12;
// Beyond any window; keeps the 26.6 scale and a glyph's mask within reason.
constexpr int kMaxPixelSize = 2048;
// Weights fall into two classes: 600 and above ask for a 700 face, anything lower for a 400 one.
constexpr int kBoldWeight = 600;
constexpr char kFallbackFamily[] = "sans-serif";

// A face at one pixel size, with its metrics in whole pixels.
struct SizedFace {
  FT_Face ft = nullptr;
  hb_font_t* hb = nullptr;
  int pixelSize = 0;
  int ascent = 0;
  int descent = 0;
  int externalLeading = 0;
  int averageWidth = 0;
  int maxWidth = 0;

  // loadFace may give up halfway, so either handle can still be null here.
  ~SizedFace() {
    if (hb) hb_font_destroy(hb);
    if (ft) FT_Done_Face(ft);
  }
};

struct FontCache {
  FT_Library library = nullptr;
  // Entries are not removed, so the pointers faceOf gives out stay valid. The key is face name,
  // bold, italic and requested height.
  std::map<std::tuple<std::u16string, bool, bool, int32_t>, std::unique_ptr<SizedFace>> faces;
};

// Used with the handle table's mutex held, as everything else here.
FontCache& fontCache() {
  static FontCache* cache = [] {
    auto* c = new FontCache;
    // If this fails the library stays null, and loadFace then refuses every font.
    FT_Init_FreeType(&c->library);
    return c;
  }();
  return *cache;
}

// Rounds up for a positive b and a non-negative a: 7 over 2 gives 4.
int ceilDiv(int64_t a, int64_t b) { return static_cast<int>((a + b - 1) / b); }

std::unique_ptr<SizedFace> loadFace(const LOGFONTW& logfont) {
  FontCache& cache = fontCache();
  if (!cache.library) return nullptr;
  const std::u16string face(logfont.lfFaceName,
                            std::find(std::begin(logfont.lfFaceName), std::end(logfont.lfFaceName), u'\0'));
  const bool bold = logfont.lfWeight >= kBoldWeight;
  const std::optional<fonts::FontFile> file =
      fonts::matchFamily(face.empty() ? std::string(kFallbackFamily) : support::utf16ToUtf8(face), bold ? 700 : 400,
                         logfont.lfItalic != 0, kFallbackFamily);
  if (!file) return nullptr;
  auto sized = std::make_unique<SizedFace>();
  if (FT_New_Face(cache.library, file->path.c_str(), file->index, &sized->ft) != 0) {
    // Cleared so that the destructor does not release a face that was not opened.
    sized->ft = nullptr;
    return nullptr;
  }
  FT_Face ft = sized->ft;
  // Fonts without outlines can report 0 units per em, which would divide by zero below.
  const int64_t upem = ft->units_per_EM > 0 ? ft->units_per_EM : 2048;
  const int64_t cell = std::max<int64_t>(1, int64_t{ft->ascender} - ft->descender);
  int size = kDefaultPixelSize;
  // A negative height is the em size itself, a positive one the height of the whole cell. With
  // 2048 units per em, ascender 1900 and descender -500, the cell is 2400 units, so a height of 24
  // gives 24 * 2048 / 2400 = 20.48, or 20 pixels.
  if (logfont.lfHeight < 0)
    size = -logfont.lfHeight;
  else if (logfont.lfHeight > 0)
    size = static_cast<int>(std::lround(double(logfont.lfHeight) * upem / cell));
  size = std::clamp(size, 1, kMaxPixelSize);
  sized->pixelSize = size;
  FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(size));
  // Both parts round up so that the cell holds the whole face: at 20 pixels the same font gets
  // 18.55 and 4.88, hence 19 and 5, the 24 asked for.
  sized->ascent = ceilDiv(int64_t{ft->ascender} * size, upem);
  sized->descent = ceilDiv(-int64_t{ft->descender} * size, upem);
  const int64_t lineGap = int64_t{ft->height} - cell;
  sized->externalLeading = lineGap > 0 ? static_cast<int>(lineGap * size / upem) : 0;
  // The table can be absent, and half the pixel size then stands in for the average width.
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  sized->averageWidth = os2 ? static_cast<int>(std::lround(double(os2->xAvgCharWidth) * size / upem)) : size / 2;
  sized->maxWidth = static_cast<int>(std::lround(double(ft->max_advance_width) * size / upem));
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(file->path.c_str());
  // Returning here releases the FreeType face through the destructor of `sized`.
  if (!blob) return nullptr;
  hb_face_t* hbFace = hb_face_create(blob, static_cast<unsigned>(file->index));
  // HarfBuzz objects are reference counted: the face keeps the blob and the font keeps the face,
  // so the local references can go at once.
  hb_blob_destroy(blob);
  sized->hb = hb_font_create(hbFace);
  hb_face_destroy(hbFace);
  // 64 units a pixel makes HarfBuzz answer in 26.6, the format that the rounding by 32 and 6 bits
  // elsewhere expects.
  hb_font_set_scale(sized->hb, size * 64, size * 64);
  return sized;
}

// The face of the DC's font, loaded on first use.
SizedFace* faceOf(HDC dc) {
  GdiObject* font = dc->font;
  if (!font || font->kind != ObjectKind::Font) return nullptr;
  const LOGFONTW& lf = font->font;
  const std::u16string face(lf.lfFaceName, std::find(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), u'\0'));
  // The key must cover every font field loadFace reads, or two different fonts would share a face.
  auto key = std::make_tuple(face, lf.lfWeight >= kBoldWeight, lf.lfItalic != 0, lf.lfHeight);
  auto& slot = fontCache().faces[key];
  // A failed load leaves the slot empty, so the next call tries again.
  if (!slot) slot = loadFace(lf);
  return slot.get();
}

// UTF-16 units shaped so far, under the handle table's mutex: what tests
// count to see that cutting a long line costs a bounded amount of shaping.
uint64_t& shapedUnits() {
  static uint64_t units = 0;
  return units;
}

struct Glyph {
  uint32_t id;
  int32_t x;  // pen position, 26.6
  int32_t y;
};

// Shapes a run; answers its advance in 26.6.
int64_t shape(SizedFace& face, const std::u16string& text, std::vector<Glyph>* glyphs) {
  if (text.empty()) return 0;
  shapedUnits() += text.size();
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), 0,
                      static_cast<int>(text.size()));
  // Direction and script are guessed from the text itself; shaping needs them set.
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(face.hb, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  int64_t pen = 0;
  for (unsigned i = 0; i < count; ++i) {
    // Passing no vector measures only. Each stored x is the pen plus the glyph's own offset, so
    // the glyphs can be drawn without adding up advances again.
    if (glyphs)
      glyphs->push_back(Glyph{info[i].codepoint, static_cast<int32_t>(pen + pos[i].x_offset), pos[i].y_offset});
    pen += pos[i].x_advance;
  }
  hb_buffer_destroy(buffer);
  return pen;
}

int widthOf(SizedFace& face, const std::u16string& text) {
  const int64_t advance = shape(face, text, nullptr);
  // Adding 32 rounds to the nearest pixel: 100 units (1.56 pixels) give 2, and 95 units (1.48)
  // give 1.
  return static_cast<int>((advance + 32) >> 6);
}

// Draws a line of text with its cell's top left at device (x, y), inside
// `limit` (device) when given.
void drawLine(HDC dc, SizedFace& face, int x, int y, const std::u16string& text, const RECT* limit) {
  std::vector<Glyph> glyphs;
  const int width = widthOf(face, text);
  shape(face, text, &glyphs);
  const int baseline = y + face.ascent;
  // A margin for ink that reaches outside the cell, such as slanted or stacked glyphs: 32 pixels
  // at size 12.
  const int maxSide = face.pixelSize * 2 + 8;
  RECT area{x - maxSide, y - maxSide, x + width + maxSide, y + face.ascent + face.descent + maxSide};
  if (limit) {
    area.left = std::max(area.left, limit->left);
    area.top = std::max(area.top, limit->top);
    area.right = std::min(area.right, limit->right);
    area.bottom = std::min(area.bottom, limit->bottom);
  }
  // Leaving here spares a window DC the read of its surface.
  if (area.right <= area.left || area.bottom <= area.top) return;
  Canvas canvas(dc, area);
  if (!canvas.ok()) return;
  const COLORREF color = dc->textColor;
  const int ink[3] = {static_cast<int>((color >> 16) & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                      static_cast<int>(color & 0xFF)};
  for (const Glyph& g : glyphs) {
    // A glyph whose pen lies farther outside the area than any glyph reaches
    // draws nothing there: it is not rendered (a long line shows a little).
    const int pen = x + static_cast<int>((g.x + 32) >> 6);
    if (pen - maxSide >= area.right || pen + maxSide <= area.left) continue;
    // Rendering is unhinted to agree with the advances, which come from the unhinted outlines. A
    // glyph that fails to load is skipped and the rest of the line is still drawn.
    if (FT_Load_Glyph(face.ft, g.id, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot slot = face.ft->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // The loop below reads one coverage byte a pixel, so bitmaps in other formats are passed over.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
    const int left = x + static_cast<int>((g.x + 32) >> 6) + slot->bitmap_left;
    // FreeType measures upwards from the baseline and the device downwards, hence the
    // subtractions.
    const int top = baseline - static_cast<int>((g.y + 32) >> 6) - slot->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      // The pitch may be negative in FreeType, so the row offset is worked out in a signed type.
      const uint8_t* coverage = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
      for (unsigned col = 0; col < bitmap.width; ++col) {
        const int c = coverage[col];
        if (c == 0) continue;
        uint8_t* p = canvas.at(left + static_cast<int>(col), top + static_cast<int>(row));
        if (!p) continue;
        // Mixes ink and background by coverage, with 127 added to round. Black on 255 at coverage
        // 128 gives (255 * 127 + 127) / 255 = 127, and coverage 255 gives the ink exactly.
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((ink[k] * c + p[k] * (255 - c) + 127) / 255);
        p[3] = 0;
      }
    }
  }
}

std::u16string textOf(const char16_t* text, int count) {
  if (!text) return std::u16string();
  // A negative count means the text ends at its terminator. Any other count is taken as given, so
  // the buffer must hold that many units.
  if (count < 0) return std::u16string(text, support::u16len(text));
  return std::u16string(text, static_cast<size_t>(count));
}

// "&&" shows "&"; "&" before another character shows that character.
std::u16string withoutPrefixes(const std::u16string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Stepping over the first "&" lets the next character through even if it is another "&": "a&&b
    // &File" becomes "a&b File". A lone "&" at the end is dropped.
    if (text[i] == u'&' && i + 1 < text.size())
      ++i;
    else if (text[i] == u'&')
      continue;
    out += text[i];
  }
  return out;
}

// The greedy line breaking at blanks: a word that does not fit on a line of
// its own stays whole.
std::vector<std::u16string> wrap(SizedFace& face, const std::u16string& paragraph, int width) {
  std::vector<std::u16string> lines;
  std::u16string line;
  size_t i = 0;
  while (i < paragraph.size()) {
    size_t end = paragraph.find(u' ', i);
    if (end == std::u16string::npos) end = paragraph.size();
    const std::u16string word = paragraph.substr(i, end - i);
    const std::u16string candidate = line.empty() ? word : line + u' ' + word;
    // An empty line takes any word, however wide, so no blank line is put before a word that is
    // too long.
    if (!line.empty() && widthOf(face, candidate) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = candidate;
    }
    i = end + 1;
  }
  // An empty paragraph also gives one empty line, so blank lines keep their height.
  lines.push_back(line);
  return lines;
}

// The longest start of the line that fits with "..." after it. Widths grow
// with the start's length, so the start is found by doubling a prefix until
// it no longer fits and then halving the gap: the text measured stays a few
// times what the box shows, however long the line (measuring the line again
// per character dropped took minutes for a few megabytes).
std::u16string ellipsised(SizedFace& face, const std::u16string& line, int width) {
  constexpr size_t kFirstProbe = 64;
  size_t tooLong = std::min(kFirstProbe, line.size());
  while (widthOf(face, line.substr(0, tooLong)) <= width) {
    // The whole line fits, so it is returned without an ellipsis.
    if (tooLong == line.size()) return line;
    tooLong = std::min(tooLong * 2, line.size());
  }
  // Starts of `fits` units or fewer fit with the ellipsis (none may: then
  // the ellipsis stands alone); starts of `tooLong` units or more do not.
  size_t fits = 0;
  // With 100 characters and dots all 10 pixels wide and a width of 500, the first probe of 64 is
  // too long. The search then tries 32, 48, 40, 44, 46 and 47, and ends with 47 characters and
  // "...", exactly 500 pixels.
  while (tooLong - fits > 1) {
    const size_t middle = fits + (tooLong - fits) / 2;
    if (widthOf(face, line.substr(0, middle) + u"...") <= width)
      fits = middle;
    else
      tooLong = middle;
  }
  return line.substr(0, fits) + u"...";
}

}  // namespace

uint64_t shapedTextUnitsForTesting() {
  std::lock_guard lock(handles().mutex);
  return shapedUnits();
}

HFONT CreateFontIndirectW(const LOGFONTW* logfont) {
  if (!logfont) return nullptr;
  auto* font = new GdiObject;
  font->kind = ObjectKind::Font;
  // Only the description is copied. No face is loaded until text is measured or drawn, so an
  // unknown family does not fail here.
  font->font = *logfont;
  font->font.lfFaceName[31] = 0;
  std::lock_guard lock(handles().mutex);
  handles().objects.insert(font);
  return font;
}

bool GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc) || !metrics) return false;
  SizedFace* face = faceOf(dc);
  if (!face) return false;
  const LOGFONTW& lf = dc->font->font;
  TEXTMETRICW m{};
  m.tmAscent = face->ascent;
  m.tmDescent = face->descent;
  m.tmHeight = face->ascent + face->descent;
  // What the cell has beyond the em: a cell of 24 at size 20 leaves 4.
  m.tmInternalLeading = m.tmHeight - face->pixelSize;
  m.tmExternalLeading = face->externalLeading;
  m.tmAveCharWidth = face->averageWidth;
  m.tmMaxCharWidth = face->maxWidth;
  // Reports the class that was loaded, not the number asked for: 650 comes back as FW_BOLD.
  m.tmWeight = lf.lfWeight >= kBoldWeight ? FW_BOLD : FW_NORMAL;
  m.tmDigitizedAspectX = m.tmDigitizedAspectY = 96;
  m.tmFirstChar = 0x20;
  m.tmLastChar = 0xFFFC;
  m.tmDefaultChar = 0x1F;
  m.tmBreakChar = 0x20;
  m.tmItalic = lf.lfItalic;
  m.tmUnderlined = lf.lfUnderline;
  m.tmStruckOut = lf.lfStrikeOut;
  m.tmCharSet = lf.lfCharSet;
  *metrics = m;
  return true;
}

bool GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, SIZE* size) {
  std::lock_guard lock(handles().mutex);
  // Null text is accepted with a count of 0 and measures zero wide and one line high.
  if (!liveDc(dc) || !size || (!text && count != 0)) return false;
  SizedFace* face = faceOf(dc);
  if (!face) return false;
  size->cx = widthOf(*face, textOf(text, count));
  size->cy = face->ascent + face->descent;
  return true;
}

bool GetCharABCWidthsW(HDC dc, uint32_t first, uint32_t last, ABC* widths) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc) || !widths || last < first) return false;
  SizedFace* face = faceOf(dc);
  if (!face) return false;
  // The caller's array must have room for last - first + 1 entries.
  for (uint32_t c = first; c <= last; ++c) {
    hb_codepoint_t glyph = 0;
    // A character the font lacks leaves the glyph at 0, so the widths of the missing-glyph shape
    // are reported.
    hb_font_get_nominal_glyph(face->hb, c, &glyph);
    hb_glyph_extents_t extents{};
    hb_font_get_glyph_extents(face->hb, glyph, &extents);
    const int advance = static_cast<int>((hb_font_get_glyph_h_advance(face->hb, glyph) + 32) >> 6);
    const int a = static_cast<int>(std::lround(extents.x_bearing / 64.0));
    const int b = static_cast<int>(std::lround(extents.width / 64.0));
    // The third width is what remains of the advance, so the three add up to it despite rounding.
    // It is negative when the ink reaches past the advance.
    widths[c - first] = ABC{a, static_cast<uint32_t>(std::max(b, 0)), advance - a - std::max(b, 0)};
  }
  return true;
}

bool ExtTextOutW(HDC dc, int x, int y, uint32_t options, const RECT* rect, const char16_t* text, uint32_t count,
                 const int*) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc) || dc->screen) return false;
  RECT limit{};
  if (rect) {
    limit = RECT{deviceX(dc, rect->left), deviceY(dc, rect->top), deviceX(dc, rect->right), deviceY(dc, rect->bottom)};
    // The background comes before the test for empty text, so a call with ETO_OPAQUE and no text
    // is a plain rectangle fill.
    if (options & ETO_OPAQUE) fillDeviceRect(dc, limit.left, limit.top, limit.right, limit.bottom, dc->bkColor);
  }
  if (!text || count == 0) return true;
  SizedFace* face = faceOf(dc);
  if (!face) return false;
  // The rectangle limits the glyphs only with ETO_CLIPPED; otherwise it serves just as the
  // background.
  drawLine(dc, *face, deviceX(dc, x), deviceY(dc, y), textOf(text, static_cast<int>(count)),
           rect && (options & ETO_CLIPPED) ? &limit : nullptr);
  return true;
}

bool TextOutW(HDC dc, int x, int y, const char16_t* text, int count) {
  std::lock_guard lock(handles().mutex);
  // Unlike DrawTextW, this refuses a negative count.
  if (!liveDc(dc) || dc->screen || !text || count < 0) return false;
  SizedFace* face = faceOf(dc);
  if (!face) return false;
  const std::u16string line = textOf(text, count);
  const int dx = deviceX(dc, x), dy = deviceY(dc, y);
  // The background has to be laid down first, because drawLine blends glyph edges with the pixels
  // already there.
  if (dc->bkMode == OPAQUE)
    fillDeviceRect(dc, dx, dy, dx + widthOf(*face, line), dy + face->ascent + face->descent, dc->bkColor);
  drawLine(dc, *face, dx, dy, line, nullptr);
  return true;
}

int DrawTextW(HDC dc, const char16_t* text, int count, RECT* rect, uint32_t format) {
  std::lock_guard lock(handles().mutex);
  // A screen DC passes, since it can still be used for measuring.
  if (!liveDc(dc) || !rect || !text) return 0;
  SizedFace* face = faceOf(dc);
  if (!face) return 0;
  std::u16string all = textOf(text, count);
  // Done before any measuring, so removed "&" signs do not widen a line or shift a break.
  if (!(format & DT_NOPREFIX)) all = withoutPrefixes(all);
  const int width = rect->right - rect->left;
  std::vector<std::u16string> lines;
  if (format & DT_SINGLELINE) {
    std::u16string line;
    // Line breaks vanish without leaving a blank: "a\r\nb" becomes "ab".
    for (char16_t c : all)
      if (c != u'\r' && c != u'\n') line += c;
    lines.push_back(line);
  } else {
    size_t start = 0;
    // The body runs at least once, so empty text still counts as one line.
    while (true) {
      size_t end = all.find(u'\n', start);
      std::u16string paragraph = all.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
      if (!paragraph.empty() && paragraph.back() == u'\r') paragraph.pop_back();
      if (format & DT_WORDBREAK) {
        for (auto& line : wrap(*face, paragraph, width)) lines.push_back(line);
      } else {
        lines.push_back(paragraph);
      }
      if (end == std::u16string::npos) break;
      start = end + 1;
    }
  }
  // A measuring call skips the ellipsis so that it reports the width of the full text.
  if ((format & DT_END_ELLIPSIS) && !(format & DT_CALCRECT))
    for (auto& line : lines) line = ellipsised(*face, line, width);
  const int lineHeight = face->ascent + face->descent;
  const int height = lineHeight * static_cast<int>(lines.size());
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const auto& line : lines) widest = std::max(widest, widthOf(*face, line));
    // Only the right and bottom edges move; the caller's left and top stay.
    rect->right = rect->left + widest;
    rect->bottom = rect->top + height;
    return height;
  }
  if (dc->screen) return height;
  int top = rect->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      top = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
    else if (format & DT_BOTTOM)
      top = rect->bottom - lineHeight;
  }
  // The limit comes from the caller's rectangle, not from the text, so lines that overflow it are
  // cut there.
  const RECT limit{deviceX(dc, rect->left), deviceY(dc, rect->top), deviceX(dc, rect->right),
                   deviceY(dc, rect->bottom)};
  for (const auto& line : lines) {
    const int lineWidth = widthOf(*face, line);
    int left = rect->left;
    // A line wider than the box gets a negative offset, 140 in 100 giving -20, so it spills
    // equally on both sides before clipping.
    if (format & DT_CENTER)
      left = rect->left + (width - lineWidth) / 2;
    else if (format & DT_RIGHT)
      left = rect->right - lineWidth;
    const int dx = deviceX(dc, left), dy = deviceY(dc, top);
    if (dc->bkMode == OPAQUE) {
      RECT box{dx, dy, dx + lineWidth, dy + lineHeight};
      // The background is trimmed by hand because fillDeviceRect knows the DC's clip but not this
      // rectangle. A line wholly outside leaves an empty box, which fills nothing.
      if (!(format & DT_NOCLIP)) {
        box.left = std::max(box.left, limit.left);
        box.top = std::max(box.top, limit.top);
        box.right = std::min(box.right, limit.right);
        box.bottom = std::min(box.bottom, limit.bottom);
      }
      fillDeviceRect(dc, box.left, box.top, box.right, box.bottom, dc->bkColor);
    }
    drawLine(dc, *face, dx, dy, line, (format & DT_NOCLIP) ? nullptr : &limit);
    top += lineHeight;
  }
  return height;
}

}  // namespace platform::gdi
