/*
 * Keeps the one table of live GDI handles, makes stock objects on demand, and supplies the pixel
 * access and rectangle arithmetic that drawing is built on. A draw opens a Canvas on a device
 * rectangle, asks it for pixel pointers, and lets its destructor finish the job: bitmap pixels
 * change in place, window pixels change in a copy that is then written back. Regions and clips are
 * plain rectangle lists, combined band by band as one-dimensional spans. Nothing here locks, so
 * the caller must hold the table's mutex around anything that touches the table or a DC.
 */
#include "platform/gdi/GdiState.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/window/WindowPainting.h"

namespace platform::gdi {

Handles& handles() {
  static Handles* h = new Handles;  // stock objects and DCs may be used at exit
  return *h;
}

// The pointer is only looked up by value, so a stale handle is refused without being read.
bool liveDc(HDC dc) { return dc && handles().dcs.count(dc); }

bool liveObject(HGDIOBJ object) { return object && handles().objects.count(object); }

bool memoryDc(HDC dc) { return liveDc(dc) && !dc->window && !dc->screen; }

// The bitmap stays null, so a Canvas on this DC is not ok until a bitmap is selected or the DC is
// tied to a window.
DeviceContext* newDc() {
  auto* dc = new DeviceContext;
  dc->pen = stockObject(BLACK_PEN);
  dc->brush = stockObject(WHITE_BRUSH);
  dc->font = stockObject(DEFAULT_GUI_FONT);
  return dc;
}

// Each index maps to one object, so repeated calls give the same handle. An unknown index gives
// null and is not remembered.
GdiObject* stockObject(int index) {
  static std::map<int, GdiObject*> made;
  auto it = made.find(index);
  if (it != made.end()) return it->second;
  auto* object = new GdiObject;
  object->stock = true;
  switch (index) {
    case WHITE_BRUSH:
    case BLACK_BRUSH:
      object->kind = ObjectKind::Brush;
      object->style = 0;
      object->color = index == WHITE_BRUSH ? RGB(255, 255, 255) : RGB(0, 0, 0);
      break;
    case NULL_BRUSH:
      object->kind = ObjectKind::Brush;
      object->style = NULL_BRUSH_STYLE;
      break;
    case WHITE_PEN:
    case BLACK_PEN:
      object->kind = ObjectKind::Pen;
      object->style = PS_SOLID;
      object->color = index == WHITE_PEN ? RGB(255, 255, 255) : RGB(0, 0, 0);
      break;
    case NULL_PEN:
      object->kind = ObjectKind::Pen;
      object->style = PS_NULL;
      break;
    case DEFAULT_GUI_FONT: {
      object->kind = ObjectKind::Font;
      object->font = LOGFONTW{};
      // A negative height is an em size, so loadFace makes this 12 pixels.
      object->font.lfHeight = -12;
      object->font.lfWeight = 400;
      const char16_t face[] = u"DejaVu Sans";
      std::copy(std::begin(face), std::end(face), object->font.lfFaceName);
      break;
    }
    default: delete object; return nullptr;
  }
  made.emplace(index, object);
  handles().objects.insert(object);
  return object;
}

// There is no bounds check: x and y must lie inside the bitmap. With height 10 and bottom-up rows,
// y = 0 is stored as row 9.
uint8_t* pixel(GdiObject& b, int x, int y) {
  const int row = b.bottomUp ? b.height - 1 - y : y;
  return b.bits.data() + (static_cast<size_t>(row) * b.width + x) * 4;
}

const uint8_t* pixel(const GdiObject& b, int x, int y) {
  const int row = b.bottomUp ? b.height - 1 - y : y;
  return b.bits.data() + (static_cast<size_t>(row) * b.width + x) * 4;
}

Canvas::Canvas(HDC dc, RECT area) : dc_(dc) {
  if (dc->window) {
    area_ = area;
  } else if (dc->bitmap) {
    area_ = RECT{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, dc->bitmap->width),
                 std::min(area.bottom, dc->bitmap->height)};
  } else {
    return;
  }
  // An empty area counts as success: at() answers null everywhere, and loops over area() make no
  // turns.
  if (area_.right <= area_.left || area_.bottom <= area_.top) {
    area_ = RECT{0, 0, 0, 0};
    ok_ = true;
    return;
  }
  const int width = area_.right - area_.left, height = area_.bottom - area_.top;
  if (dc->window) {
    windowPixels_.assign(static_cast<size_t>(width) * height * 4, 0);
    // When the read fails ok_ stays false, which also keeps the destructor from writing the zeroed
    // buffer over the window.
    if (!window::readWindowPixels(dc->window, area_.left, area_.top, width, height, windowPixels_.data(), width * 4))
      return;
  }
  // An empty mask means unclipped. A clip without rectangles still gets a mask, all zeros, so it
  // hides everything.
  if (dc->clipped) {
    visible_.assign(static_cast<size_t>(width) * height, 0);
    for (const RECT& r : dc->clip) {
      // For an area from x = 10 to 20 and a clip from 15 to 30, l is 15 and rr is 20: five ones go
      // in at offset 5 of each row.
      const int l = std::max(r.left, area_.left), t = std::max(r.top, area_.top);
      const int rr = std::min(r.right, area_.right), b = std::min(r.bottom, area_.bottom);
      for (int y = t; y < b; ++y)
        std::fill_n(visible_.begin() + (static_cast<size_t>(y - area_.top) * width + (l - area_.left)),
                    std::max(0, rr - l), uint8_t{1});
    }
  }
  ok_ = true;
}

Canvas::~Canvas() {
  // The whole area goes back, including pixels the clip hid, which still hold what was read.
  if (!ok_ || !changed_ || !dc_->window) return;
  const int width = area_.right - area_.left, height = area_.bottom - area_.top;
  window::writeWindowPixels(dc_->window, area_.left, area_.top, windowPixels_.data(), width, height, width * 4);
}

uint8_t* Canvas::at(int x, int y) {
  if (!ok_ || x < area_.left || y < area_.top || x >= area_.right || y >= area_.bottom) return nullptr;
  const int width = area_.right - area_.left;
  const size_t index = static_cast<size_t>(y - area_.top) * width + (x - area_.left);
  if (!visible_.empty() && !visible_[index]) return nullptr;
  // Handing out the pointer counts as a change, whether or not the caller writes; read() leaves
  // the flag alone.
  changed_ = true;
  if (dc_->window) return windowPixels_.data() + index * 4;
  return pixel(*dc_->bitmap, x, y);
}

const uint8_t* Canvas::read(int x, int y) const {
  if (!ok_ || x < area_.left || y < area_.top || x >= area_.right || y >= area_.bottom) return nullptr;
  if (dc_->window) {
    const int width = area_.right - area_.left;
    return windowPixels_.data() + (static_cast<size_t>(y - area_.top) * width + (x - area_.left)) * 4;
  }
  return pixel(*dc_->bitmap, x, y);
}

bool fillDeviceRect(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
  if (right <= left || bottom <= top) return true;
  // A COLORREF has red in its low byte: 0x332211 becomes the bytes 0x33, 0x22, 0x11, 0.
  const uint8_t bgra[4] = {static_cast<uint8_t>((color >> 16) & 0xFF), static_cast<uint8_t>((color >> 8) & 0xFF),
                           static_cast<uint8_t>(color & 0xFF), 0};
  Canvas canvas(dc, RECT{left, top, right, bottom});
  if (!canvas.ok()) return false;
  const RECT& a = canvas.area();
  for (int y = a.top; y < a.bottom; ++y)
    for (int x = a.left; x < a.right; ++x)
      if (uint8_t* p = canvas.at(x, y)) std::copy_n(bgra, 4, p);
  return true;
}

namespace {

using Spans = std::vector<std::pair<int, int>>;  // sorted, disjoint [from, to)

// The x spans of the rectangles that cover the band [y0, y1).
Spans spansAt(const std::vector<RECT>& rects, int y0, int y1) {
  Spans spans;
  for (const RECT& r : rects)
    if (r.top <= y0 && r.bottom >= y1 && r.right > r.left) spans.emplace_back(r.left, r.right);
  std::sort(spans.begin(), spans.end());
  Spans merged;
  // The spans are sorted by start, so comparing with the last merged one is enough. Touching spans
  // join: [0, 5) and [5, 9) give [0, 9).
  for (const auto& s : spans) {
    if (!merged.empty() && s.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, s.second);
    else
      merged.push_back(s);
  }
  return merged;
}

bool inSpans(const Spans& spans, int x) {
  for (const auto& s : spans)
    if (x >= s.first && x < s.second) return true;
  return false;
}

Spans combineSpans(const Spans& a, const Spans& b, int mode) {
  std::vector<int> edges;
  for (const auto& s : a) edges.insert(edges.end(), {s.first, s.second});
  for (const auto& s : b) edges.insert(edges.end(), {s.first, s.second});
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  Spans out;
  // Membership cannot change between neighbouring edges, so the left edge decides for the whole
  // piece. [0, 10) minus [4, 6) has edges 0, 4, 6, 10 and keeps [0, 4) and [6, 10).
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    const bool inA = inSpans(a, edges[i]), inB = inSpans(b, edges[i]);
    bool in = false;
    switch (mode) {
      case RGN_AND: in = inA && inB; break;
      case RGN_OR: in = inA || inB; break;
      case RGN_XOR: in = inA != inB; break;
      case RGN_DIFF: in = inA && !inB; break;
      default: in = inA; break;
    }
    if (!in) continue;
    if (!out.empty() && out.back().second == edges[i])
      out.back().second = edges[i + 1];
    else
      out.emplace_back(edges[i], edges[i + 1]);
  }
  return out;
}

}  // namespace

std::vector<RECT> combineRects(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode) {
  // Every top and bottom becomes a band edge, so a rectangle covers a band fully or not at all,
  // which spansAt relies on. A 10 by 10 square minus its middle from 4 to 6 gives bands 0-4, 4-6
  // and 6-10, and four rectangles.
  std::vector<int> rows;
  for (const auto* list : {&a, &b})
    for (const RECT& r : *list)
      if (r.right > r.left && r.bottom > r.top) rows.insert(rows.end(), {r.top, r.bottom});
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::vector<RECT> out;
  Spans previous;
  size_t previousStart = 0;
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    const Spans spans = combineSpans(spansAt(a, rows[i], rows[i + 1]), spansAt(b, rows[i], rows[i + 1]), mode);
    // A band that continues the one above with the same spans grows it.
    if (!spans.empty() && spans == previous && !out.empty() && out.back().bottom == rows[i]) {
      for (size_t k = previousStart; k < out.size(); ++k) out[k].bottom = rows[i + 1];
      continue;
    }
    previousStart = out.size();
    for (const auto& s : spans) out.push_back(RECT{s.first, rows[i], s.second, rows[i + 1]});
    // Empty bands are remembered too, so equal spans below a gap start new rectangles.
    previous = spans;
  }
  return out;
}

RECT boundsOf(const std::vector<RECT>& rects) {
  if (rects.empty()) return RECT{0, 0, 0, 0};
  // Starting from zeros instead would stretch the box to the origin.
  RECT box = rects.front();
  for (const RECT& r : rects) {
    box.left = std::min(box.left, r.left);
    box.top = std::min(box.top, r.top);
    box.right = std::max(box.right, r.right);
    box.bottom = std::max(box.bottom, r.bottom);
  }
  return box;
}

// This counts rectangles, so two unmerged halves of one rectangle would be reported as complex.
int regionType(const std::vector<RECT>& rects) {
  return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace platform::gdi
