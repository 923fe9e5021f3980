// A loaded skin image: a top-down 32-bit premultiplied DIB section and its
// size; the window manager's image table adds the resource type and mask.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "ui/toolkit/core/UIString.h"

namespace UiLib {

struct TImageRecordUI {
  TImageRecordUI() = default;
  TImageRecordUI(const TImageRecordUI&) = delete;
  TImageRecordUI& operator=(const TImageRecordUI&) = delete;
  ~TImageRecordUI() {
    if (bitmap) platform::gdi::DeleteObject(bitmap);
  }

  platform::gdi::HBITMAP bitmap = nullptr;
  int width = 0;
  int height = 0;
  bool hasAlpha = false;
  CUIString resourceType;
  uint32_t mask = 0;
};

}  // namespace UiLib
