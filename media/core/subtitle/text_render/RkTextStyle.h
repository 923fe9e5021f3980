// The styled-text model the subtitle painter hands to the text renderer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// styleFlags
inline constexpr int32_t kRkTextStyleBold = 0x1;
inline constexpr int32_t kRkTextStyleItalic = 0x2;

// One run of text in one style.
struct RkTextStyle {
  float size = 0.0f;  // canvas pixels
  uint32_t color = 0xFFFFFFFF;  // 0xAARRGGBB
  std::string fontFamily;
  int32_t styleFlags = 0;
  uint32_t outlineColor = 0;
  float outlineWidth = 0.0f;
  bool outlineEnabled = false;
  std::string text;  // UTF-8
};

// The runs of one rectangle in order, and their texts joined.
struct RkTextParagraph {
  std::vector<RkTextStyle> runs;
  std::string text;
};

// textAlign values of the renderer.
inline constexpr int32_t kRkTextAlignRight = 0;
inline constexpr int32_t kRkTextAlignLeft = 1;
inline constexpr int32_t kRkTextAlignCenter = 2;

struct RkParagraphStyle {
  int32_t textAlign = kRkTextAlignLeft;
  int32_t collisionMode = 1;
  bool drawBackground = false;
  uint32_t backgroundColor = 0;
  float lineSpacing = 0.0f;
};

// A box in bitmap pixels.
struct RkTextBox {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  float width() const { return right - left; }
  float height() const { return bottom - top; }
};

struct RkTextSize {
  float width = 0.0f;
  float height = 0.0f;
};
