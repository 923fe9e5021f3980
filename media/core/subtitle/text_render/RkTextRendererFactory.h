// Creates the text renderer that draws into a given bitmap.
#pragma once

#include <memory>

#include "media/core/subtitle/text_render/IRkTextRenderer.h"
#include "media/core/subtitle/text_render/RkTextBitmap.h"

class RkTextRendererFactory {
 public:
  static std::shared_ptr<IRkTextRenderer> createTextBitmapRenderer(const std::shared_ptr<RkTextBitmap>& bitmap);
};
