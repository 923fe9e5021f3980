// Where skin files come from: the program installs one loader (the skin
// package of its resources) and the toolkit asks it for every skin file by
// its path relative to the skin root.
#pragma once

#include "ui/toolkit/core/ResourceBuffer.h"

namespace UiLib {

class IResLoader {
 public:
  virtual ~IResLoader() = default;
  // True when the file was found and its whole contents are in `buffer`
  // (resized to the file's size); otherwise the buffer's contents are
  // unspecified.
  virtual bool Load(const char16_t* path, TResourceBufferUI& buffer) = 0;
};

}  // namespace UiLib
