/*
 * Turns a renderer type id into a new Direct3D 9, GDI or Direct3D 11 renderer; the allocation does
 * not throw, so null means an unknown id or no memory, and callers must check for it.
 */
#include "media/core/renderer/video/RkVideoRenderFactory.h"

#include <new>

#include "media/core/renderer/RkRendererType.h"
#include "media/core/renderer/video/d3d11/RkVideoRenderD3D11.h"
#include "media/core/renderer/video/d3d9/RkVideoRenderD3D9.h"
#include "media/core/renderer/video/gdi/RkVideoRenderGDI.h"

IRkVideoRenderer* RkVideoRenderFactory::createVideoRenderer(int32_t type) {
  switch (type) {
    case RK_VIDEO_RENDERER_D3D9:
      return new (std::nothrow) RkVideoRenderD3D9();
    case RK_VIDEO_RENDERER_GDI:
      return new (std::nothrow) RkVideoRenderGDI();
    case RK_VIDEO_RENDERER_D3D11:
      return new (std::nothrow) RkVideoRenderD3D11();
    default:
      return nullptr;
  }
}
