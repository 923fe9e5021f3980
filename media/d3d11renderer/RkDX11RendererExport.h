// The library is compiled with hidden visibility; only its C entry points,
// marked with this, leave libRkDX11Renderer.so (RkDX11Renderer.map lists them).
#pragma once

#define RK_DX11_RENDERER_EXPORT __attribute__((visibility("default")))
