/*
 * Moves the buffer between its inline array and a malloc block; data_ equal to inline_ means there
 * is nothing to free.
 */
#include "ui/toolkit/core/ResourceBuffer.h"

#include <cstdlib>

namespace UiLib {

TResourceBufferUI::~TResourceBufferUI() {
  if (data_ != inline_) std::free(data_);
}

TResourceBufferUI& TResourceBufferUI::Shared() {
  static TResourceBufferUI* buffer = new TResourceBufferUI;
  return *buffer;
}

bool TResourceBufferUI::Resize(uint32_t size) {
  if (size == size_) return true;
  if (data_ != inline_) std::free(data_);
  // Reset before malloc, so a failed allocation leaves no freed pointer behind for the destructor.
  data_ = inline_;
  size_ = 0;
  if (size >= kInlineBytes) {
    auto* block = static_cast<uint8_t*>(std::malloc(size));
    if (!block) return false;
    data_ = block;
  }
  size_ = size;
  return true;
}

}  // namespace UiLib
