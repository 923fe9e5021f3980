// libRkLorvex.so is built with hidden visibility: a host reaches the SDK only
// through the C entry points marked with this macro (the getters of the
// process-wide factories, the parameter builders and the DRM property keys),
// and every other object through the interfaces those return. RkLorvex.map
// keeps the rest local.
#pragma once

#define RK_LORVEX_EXPORT __attribute__((visibility("default")))
