/*
 * Computes in 64-bit integers where a picture lands: a given rectangle is used as it stands,
 * otherwise the scale mode picks a size, which is then centred in the client area.
 */
#include "media/core/renderer/video/backend/RkDisplayLayout.h"

#include "media/core/utils/RkMediaEnums.h"

RkDisplayRect rkComputeDisplayRect(const int32_t* displayRect, int scaleMode, int64_t cw, int64_t ch, int64_t sw,
                                   int64_t sh) {
  RkDisplayRect r;
  if (displayRect) {
    r.x = displayRect[0];
    r.y = displayRect[1];
    // Widened before subtracting, so edges far apart cannot overflow 32 bits.
    r.width = int64_t{displayRect[2]} - displayRect[0];
    r.height = int64_t{displayRect[3]} - displayRect[1];
    return r;
  }
  switch (scaleMode) {
    case RK_SCALE_MODE_CENTER:
      r.width = sw;
      r.height = sh;
      break;
    case RK_SCALE_MODE_ASPECT_FILL:
      if (sw <= 0 || sh <= 0) return RkDisplayRect{};
      r.width = cw;
      r.height = cw * sh / sw;
      // Filling to the width left a gap, so height leads instead: 1920x1080 in 1000x1000 first
      // gives height 562, then 1777x1000 with x = -389.
      if (r.height < ch) {
        r.height = ch;
        r.width = ch * sw / sh;
      }
      break;
    case RK_SCALE_MODE_TO_FILL:
      r.width = cw;
      r.height = ch;
      break;
    case RK_SCALE_MODE_4X3:
      r.width = cw;
      r.height = cw * 3 / 4;
      if (r.height > ch) {
        r.height = ch;
        r.width = ch * 4 / 3;
      }
      break;
    case RK_SCALE_MODE_16X9:
      r.width = cw;
      r.height = cw * 9 / 16;
      if (r.height > ch) {
        r.height = ch;
        r.width = ch * 16 / 9;
      }
      break;
    // Any other mode fits the whole picture inside: the same source gives 1000x562 with y = 219.
    default:
      if (sw <= 0 || sh <= 0) return RkDisplayRect{};
      r.width = cw;
      r.height = cw * sh / sw;
      if (r.height > ch) {
        r.height = ch;
        r.width = ch * sw / sh;
      }
      break;
  }
  // Arithmetic shifts: a picture larger than the area starts left of / above it.
  r.x = (cw - r.width) >> 1;
  r.y = (ch - r.height) >> 1;
  return r;
}
