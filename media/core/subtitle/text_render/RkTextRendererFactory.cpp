/*
 * Logs each request at debug level and returns a new RkHbTextRenderer, built on the given bitmap,
 * as a shared IRkTextRenderer.
 */
#include "media/core/subtitle/text_render/RkTextRendererFactory.h"

#include "media/core/subtitle/text_render/RkHbTextRenderer.h"
#include "media/core/utils/RkCoreLog.h"

std::shared_ptr<IRkTextRenderer> RkTextRendererFactory::createTextBitmapRenderer(
    const std::shared_ptr<RkTextBitmap>& bitmap) {
  RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, "RkPlayerCore.TextRender", "createTextBitmapRenderer");
  return std::make_shared<RkHbTextRenderer>(bitmap);
}
