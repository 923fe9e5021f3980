// Keeps a picture's aspect ratio inside the element: the viewport of a frame
// size in a view size. Main thread.
#pragma once

#include <cstdint>
#include <optional>

namespace liveplayer {

struct Viewport {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Viewport&) const = default;
};

class ViewportFitter {
 public:
  // A new element size; the next frame is fitted again.
  void setViewSize(int32_t width, int32_t height);
  int32_t viewWidth() const { return viewWidth_; }
  int32_t viewHeight() const { return viewHeight_; }

  // The viewport for a frame of that size: none when the frame size is the
  // one fitted last or the view has no size. Ratios are compared in single
  // precision; within 0.01 the picture fills the view, a narrower one is
  // centred across, a wider one centred up and down (GL's rows count from the
  // bottom). Halvings round toward zero.
  std::optional<Viewport> fit(int32_t width, int32_t height);

 private:
  int32_t viewWidth_ = 0;
  int32_t viewHeight_ = 0;
  int32_t frameWidth_ = 0;
  int32_t frameHeight_ = 0;
};

}  // namespace liveplayer
