#include "platform/gdi/GdiState.h"

#include <algorithm>
#include <map>

#include "platform/window/WindowPainting.h"

namespace platform::gdi {

Handles& handles() {
  static Handles* h = new Handles;  // stock objects and DCs may be used at exit
  return *h;
}

bool liveDc(HDC dc) { return dc && handles().dcs.count(dc); }

bool liveObject(HGDIOBJ object) { return object && handles().objects.count(object); }

bool memoryDc(HDC dc) { return liveDc(dc) && !dc->window && !dc->screen; }

DeviceContext* newDc() {
  auto* dc = new DeviceContext;
  dc->pen = stockObject(BLACK_PEN);
  dc->brush = stockObject(WHITE_BRUSH);
  dc->font = stockObject(DEFAULT_GUI_FONT);
  return dc;
}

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

uint8_t* pixel(GdiObject& b, int x, int y) {
  const int row = b.bottomUp ? b.height - 1 - y : y;
  return b.bits.data() + (static_cast<size_t>(row) * b.width + x) * 4;
}

const uint8_t* pixel(const GdiObject& b, int x, int y) {
  const int row = b.bottomUp ? b.height - 1 - y : y;
  return b.bits.data() + (static_cast<size_t>(row) * b.width + x) * 4;
}

bool fillDeviceRect(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
  if (right <= left || bottom <= top) return true;
  const uint8_t bgra[4] = {static_cast<uint8_t>((color >> 16) & 0xFF), static_cast<uint8_t>((color >> 8) & 0xFF),
                           static_cast<uint8_t>(color & 0xFF), 0};
  if (dc->window) {
    const int width = right - left, height = bottom - top;
    std::vector<uint8_t> block(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < block.size(); i += 4) std::copy_n(bgra, 4, block.data() + i);
    return window::writeWindowPixels(dc->window, left, top, block.data(), width, height, width * 4);
  }
  if (!dc->bitmap) return false;
  GdiObject& b = *dc->bitmap;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, b.width);
  bottom = std::min(bottom, b.height);
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) std::copy_n(bgra, 4, pixel(b, x, y));
  return true;
}

}  // namespace platform::gdi
