// The PDF wrapper's entries over poppler-cpp. Documents open with the one
// password as user and owner password; a locked document gives error -1, a
// file poppler cannot read error 1. Pages render as RGBA rows top to bottom
// at the asked size; text is one UTF-16 unit per character with five uint32
// per character: word number, left, top, right, bottom in the page size the
// caller gives (top-left origin).
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// extern "C" keeps the names unmangled for lookup by name, and the attribute exports them even in
// a build that hides symbols by default.
#define WRAPPER_API extern "C" __attribute__((visibility("default")))

namespace {

// Text of one page copied out of poppler, so it does not depend on the page staying open. The
// three vectors run in parallel: index i is the same UTF-16 unit in all of them, and code that
// adds to one must add to the others.
struct TextPage {
  std::vector<char16_t> units;
  std::vector<uint32_t> group;
  std::vector<poppler::rectf> boxes;  // points, top-left origin
  double width = 0, height = 0;
};

// Joins surrogate pairs before encoding: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
// written as F0 9F 98 80. Looking at p[1] stays inside the string, since at worst it is the
// terminator. A null path gives an empty string, and an unpaired surrogate is encoded by itself in
// three bytes.
std::string utf8Of(const char16_t* path) {
  std::string out;
  for (const char16_t* p = path; p && *p; ++p) {
    uint32_t c = *p;
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

WRAPPER_API void FPDFWrapper_InitLibrary() {}
WRAPPER_API void FPDFWrapper_DestroyLibrary() {}

// The caller owns the returned document and ends it with FPDFWrapper_CloseDocument. A null
// password counts as empty, and error may be null.
WRAPPER_API void* FPDFWrapper_LoadDocumentW(const char16_t* path, const char* password, int* error) {
  const std::string pw = password ? password : "";
  poppler::document* doc = poppler::document::load_from_file(utf8Of(path), pw, pw);
  if (!doc) {
    if (error) *error = 1;
    return nullptr;
  }
  // Poppler returns a document object even when the password does not open it, so it must be
  // deleted here; the caller gets no handle to close.
  if (doc->is_locked()) {
    delete doc;
    if (error) *error = -1;
    return nullptr;
  }
  if (error) *error = 0;
  return doc;
}

WRAPPER_API void FPDFWrapper_CloseDocument(void* doc) { delete static_cast<poppler::document*>(doc); }

WRAPPER_API int FPDFWrapper_GetPageCount(void* doc) { return doc ? static_cast<poppler::document*>(doc)->pages() : 0; }

// Pages count from 0. The caller owns the result and hands it to FPDFWrapper_ClosePage.
WRAPPER_API void* FPDFWrapper_LoadPage(void* doc, int index) {
  if (!doc || index < 0) return nullptr;
  return static_cast<poppler::document*>(doc)->create_page(index);
}

WRAPPER_API void FPDFWrapper_ClosePage(void* page) { delete static_cast<poppler::page*>(page); }

// Opens the page just for this call and gives its size in points. The outputs are left untouched
// when the page cannot be loaded.
WRAPPER_API uint8_t FPDFWrapper_GetPageSizeByIndex(void* doc, int index, double* width, double* height) {
  std::unique_ptr<poppler::page> page(static_cast<poppler::page*>(FPDFWrapper_LoadPage(doc, index)));
  if (!page) return 0;
  const poppler::rectf r = page->page_rect(poppler::media_box);
  *width = r.width();
  *height = r.height();
  return 1;
}

// Scales the whole page to width by height; doc, x and y have no effect. The caller's buffer must
// hold width * height * 4 bytes, with no gap between rows.
WRAPPER_API uint8_t FPDFWrapper_RenderBitmap(void* doc, void* pagePtr, int x, int y, int width, int height,
                                             uint8_t* pixels) {
  (void)doc;
  (void)x;
  (void)y;
  auto* page = static_cast<poppler::page*>(pagePtr);
  if (!page || !pixels || width <= 0 || height <= 0) return 0;
  const poppler::rectf r = page->page_rect(poppler::media_box);
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_argb32);
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  // Each axis gets its own resolution, so the page is stretched if the proportions differ. A page
  // 612 points wide asked for at 1224 pixels renders at 72 * 1224 / 612 = 144 dpi.
  const poppler::image image =
      renderer.render_page(page, 72.0 * width / r.width(), 72.0 * height / r.height(), 0, 0, width, height);
  if (!image.is_valid()) return 0;
  // Starts from opaque white, which remains wherever the rendered image is smaller than the asked
  // size.
  std::memset(pixels, 255, static_cast<size_t>(width) * height * 4);
  const int rows = std::min(height, image.height());
  const int cols = std::min(width, image.width());
  for (int row = 0; row < rows; ++row) {
    // Source rows advance by the image's own stride, which may include padding, while target rows
    // are packed at width * 4.
    const auto* src =
        reinterpret_cast<const uint8_t*>(image.const_data()) + static_cast<size_t>(row) * image.bytes_per_row();
    uint8_t* dst = pixels + static_cast<size_t>(row) * width * 4;
    for (int col = 0; col < cols; ++col) {
      // ARGB32 is B, G, R, A in memory.
      dst[col * 4 + 0] = src[col * 4 + 2];
      dst[col * 4 + 1] = src[col * 4 + 1];
      dst[col * 4 + 2] = src[col * 4 + 0];
      dst[col * 4 + 3] = src[col * 4 + 3];
    }
  }
  return 1;
}

WRAPPER_API void* FPDFWrapper_LoadTextPage(void* pagePtr) {
  auto* page = static_cast<poppler::page*>(pagePtr);
  if (!page) return nullptr;
  auto* text = new TextPage;
  const poppler::rectf r = page->page_rect(poppler::media_box);
  text->width = r.width();
  text->height = r.height();
  uint32_t word = 0;
  for (const poppler::text_box& box : page->text_list()) {
    const poppler::byte_array utf8 = box.text().to_utf8();
    // Recodes the word from UTF-8 to UTF-16. For E4 B8 AD the lead byte leaves 4, and the next two
    // add six bits each: 0x138, then 0x4E2D. The bound in the inner loop keeps a cut-off sequence
    // from reading past the end.
    const std::u16string units = [&] {
      std::u16string out;
      const std::string s(utf8.begin(), utf8.end());
      for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        uint32_t c;
        size_t n;
        if (b < 0x80) {
          c = b;
          n = 1;
        } else if (b < 0xE0) {
          c = b & 0x1F;
          n = 2;
        } else if (b < 0xF0) {
          c = b & 0x0F;
          n = 3;
        } else {
          c = b & 0x07;
          n = 4;
        }
        for (size_t k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        // 0x1F600 less 0x10000 is 0xF600; its upper bits give D83D and its lower ten bits DE00.
        if (c >= 0x10000) {
          out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
          out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
          out.push_back(static_cast<char16_t>(c));
        }
      }
      return out;
    }();
    for (size_t i = 0; i < units.size(); ++i) {
      text->units.push_back(units[i]);
      text->group.push_back(word);
      // A unit beyond the length of the word's text has no box of its own and takes that of the
      // whole word.
      text->boxes.push_back(i < box.text().size() ? box.char_bbox(i) : box.bbox());
    }
    ++word;
  }
  return text;
}

WRAPPER_API void FPDFWrapper_CloseTextPage(void* text) { delete static_cast<TextPage*>(text); }

// Counts UTF-16 units, so a surrogate pair counts as two. FPDFWrapper_GetTextRect indexes by the
// same units.
WRAPPER_API int FPDFWrapper_CountChars(void* text) {
  return text ? static_cast<int>(static_cast<TextPage*>(text)->units.size()) : 0;
}

// Copies at most count units and adds no terminator. It returns 1 even when the page holds fewer,
// so the caller needs FPDFWrapper_CountChars to know how many were written.
WRAPPER_API uint8_t FPDFWrapper_GetText(void* textPtr, int count, char16_t* out) {
  auto* text = static_cast<TextPage*>(textPtr);
  if (!text || !out || count < 0) return 0;
  const size_t n = std::min(static_cast<size_t>(count), text->units.size());
  std::copy(text->units.begin(), text->units.begin() + static_cast<std::ptrdiff_t>(n), out);
  return 1;
}

WRAPPER_API int FPDFWrapper_GetTextRect(void* page, void* textPtr, int width, int height, int start, int count,
                                        uint32_t* boxes, int boxCount) {
  (void)page;
  auto* text = static_cast<TextPage*>(textPtr);
  if (!text || !boxes || count < 0 || start < 0) return 0;
  const double sx = text->width > 0 ? width / text->width : 1, sy = text->height > 0 ? height / text->height : 1;
  int written = 0;
  // boxCount counts uint32 values, not characters: 12 leaves room for two characters of five
  // values. The return value counts characters.
  for (int i = 0; i < count && static_cast<size_t>(start + i) < text->units.size() && (written + 1) * 5 <= boxCount;
       ++i, ++written) {
    const poppler::rectf& r = text->boxes[static_cast<size_t>(start + i)];
    uint32_t* b = boxes + i * 5;
    b[0] = text->group[static_cast<size_t>(start + i)];
    // Negative edges become 0 before the cast to unsigned, where they would turn into huge
    // numbers. On a page 612 points wide with width 1224, a left edge of 72.3 becomes 145.
    b[1] = static_cast<uint32_t>(std::lround(std::max(0.0, r.left() * sx)));
    b[2] = static_cast<uint32_t>(std::lround(std::max(0.0, r.top() * sy)));
    b[3] = static_cast<uint32_t>(std::lround(std::max(0.0, r.right() * sx)));
    b[4] = static_cast<uint32_t>(std::lround(std::max(0.0, r.bottom() * sy)));
  }
  return written;
}
