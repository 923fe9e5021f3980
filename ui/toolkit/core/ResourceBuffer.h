// The buffer a skin file is loaded into: an inline area for small files, a
// C-heap block for larger ones, and the scale of the DPI folder the bytes
// came from. The toolkit keeps one for the whole process (Shared); its
// contents are valid only until the next load, so loads never overlap.
#pragma once

#include <cstdint>

namespace UiLib {

class TResourceBufferUI {
 public:
  static constexpr uint32_t kInlineBytes = 8192;

  TResourceBufferUI() = default;
  TResourceBufferUI(const TResourceBufferUI&) = delete;
  TResourceBufferUI& operator=(const TResourceBufferUI&) = delete;
  ~TResourceBufferUI();

  // The process-wide buffer.
  static TResourceBufferUI& Shared();

  // Makes room for `size` bytes (contents unspecified). The current size
  // keeps the block; any other frees a heap block first. False, with the
  // buffer empty, when the block cannot be had.
  bool Resize(uint32_t size);
  uint8_t* GetData() { return data_; }
  const uint8_t* GetData() const { return data_; }
  uint32_t GetSize() const { return size_; }
  float GetScale() const { return scale_; }
  void SetScale(float scale) { scale_ = scale; }

 private:
  uint8_t inline_[kInlineBytes];
  uint8_t* data_ = inline_;
  uint32_t size_ = 0;
  float scale_ = 1.0f;
};

}  // namespace UiLib
