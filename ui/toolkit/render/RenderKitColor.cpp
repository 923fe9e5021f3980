// Hue, saturation and lightness.
#include <algorithm>

#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib {

// Red is the lowest byte and blue the third. Hue comes out in degrees, the other two from 0 to 1:
// 0xFF0000 (blue) gives hue 240, saturation 1, lightness 0.5.
void CRenderKitUI::RgbToHsl(uint32_t color, float* hue, float* saturation, float* lightness) {
  const float r = static_cast<float>(color & 0xFF) / 255.0f;
  const float g = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
  const float b = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
  const float max = std::max({r, g, b}), min = std::min({r, g, b});
  *lightness = (max + min) / 2.0f;
  // Greys have no hue, and d would be a zero divisor below.
  if (max == min) {
    *hue = 0.0f;
    *saturation = 0.0f;
    return;
  }
  const float d = max - min;
  // Sextants from red: the hue HslToRgb turns back into the same colour.
  float h;
  if (max == r)
    h = (g - b) / d;
  else if (max == g)
    h = 2.0f + (b - r) / d;
  else
    h = 4.0f + (r - g) / d;
  // Red with more blue than green starts negative: r 1, g 0, b 0.5 gives -0.5, then 5.5, which is
  // 330 degrees.
  if (h < 0.0f) h += 6.0f;
  if (h >= 6.0f) h -= 6.0f;
  *hue = h * 60.0f;
  *saturation = 2.0f * *lightness <= 1.0f ? d / (max + min) : d / (2.0f - max - min);
}

uint32_t CRenderKitUI::HslToRgb(float hue, float saturation, float lightness, uint32_t previous) {
  const float l = lightness, s = saturation;
  // q is the strongest channel level and p the weakest; channel() moves between them by hue.
  const float q = 2.0f * l < 1.0f ? l * (1.0f + s) : l + s - l * s;
  const float p = 2.0f * l - q;
  const float a = hue / 360.0f;
  auto channel = [&](float t) {
    if (t < 0.0f)
      t += 1.0f;
    else if (t > 1.0f)
      t -= 1.0f;
    float v;
    if (6.0f * t < 1.0f)
      v = p + (q - p) * 6.0f * t;
    else if (2.0f * t < 1.0f)
      v = q;
    else if (3.0f * t < 2.0f)
      v = p + (q - p) * 6.0f * (2.0f / 3.0f - t);
    else
      v = p;
    // AdjustColorHSL can push lightness past 1, so the result is clamped before the cast.
    return static_cast<uint32_t>(std::clamp(v * 255.0f, 0.0f, 255.0f));
  };
  const uint32_t red = channel(a + 1.0f / 3.0f), green = channel(a), blue = channel(a - 1.0f / 3.0f);
  return (previous & 0xFF000000u) | blue << 16 | green << 8 | red;
}

// Hue 180 means no turn and 210 turns by +30 degrees; the other two are percentages. The neutral
// triple returns early and so avoids rounding losses.
uint32_t CRenderKitUI::AdjustColorHSL(uint32_t color, int16_t hue, int16_t saturation, int16_t lightness) {
  if (hue == 180 && saturation == 100 && lightness == 100) return color;
  float h = 0, s = 0, l = 0;
  RgbToHsl(color, &h, &s, &l);
  h = h + static_cast<float>(hue) - 180.0f;
  if (h <= 0.0f) h += 360.0f;
  s = s * static_cast<float>(saturation) / 100.0f;
  l = l * static_cast<float>(lightness) / 100.0f;
  return HslToRgb(h, s, l, color);
}

}  // namespace UiLib
