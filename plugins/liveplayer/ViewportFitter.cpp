/*
 * Computes the largest centred rectangle with a frame's aspect ratio inside the view, and
 * remembers the frame size so that repeated frames of that size yield no new viewport.
 */
#include "plugins/liveplayer/ViewportFitter.h"

#include <cmath>

#include "plugins/liveplayer/DebugLog.h"

namespace liveplayer {

namespace {

constexpr float kSameRatio = 0.01f;

}  // namespace

void ViewportFitter::setViewSize(int32_t width, int32_t height) {
  viewWidth_ = width;
  viewHeight_ = height;
  // No longer matches a real frame size, so the next fit computes again even if the frames haven't
  // changed.
  frameWidth_ = 0;
  frameHeight_ = 0;
}

std::optional<Viewport> ViewportFitter::fit(int32_t width, int32_t height) {
  if ((width == frameWidth_ && height == frameHeight_) || viewWidth_ == 0 || viewHeight_ == 0) return std::nullopt;
  frameWidth_ = width;
  frameHeight_ = height;
  const float frameRatio = static_cast<float>(width) / static_cast<float>(height);
  const float viewRatio = static_cast<float>(viewWidth_) / static_cast<float>(viewHeight_);
  // 1920 x 1080 (1.778) in a 1360 x 768 view (1.771) differs by 0.007 and fills it.
  if (std::fabs(frameRatio - viewRatio) < kSameRatio) return Viewport{0, 0, viewWidth_, viewHeight_};
  if (frameRatio < viewRatio) {
    // A 600 x 600 frame in an 800 x 600 view becomes 600 wide at x = 100.
    const auto fitted = static_cast<int32_t>(static_cast<float>(viewHeight_) * frameRatio);
    return Viewport{(viewWidth_ - fitted) / 2, 0, fitted, viewHeight_};
  }
  // A 200 x 100 frame in an 800 x 600 view becomes 400 high at y = 100.
  const auto fitted = static_cast<int32_t>(static_cast<float>(viewWidth_) / frameRatio);
  const int32_t y = (viewHeight_ - fitted) / 2;
  debugLog(" gl_w=%d, gl_h=%d  view_w=%d ,view_h=%d w=%d h=%d ,pos=%d", viewWidth_, viewHeight_, viewWidth_,
           viewHeight_, width, height, y);
  return Viewport{0, y, viewWidth_, fitted};
}

}  // namespace liveplayer
