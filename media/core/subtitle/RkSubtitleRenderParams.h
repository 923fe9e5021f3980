// How the player wants subtitles drawn: canvas size, font, colours, outline,
// spacing and margins. A parameter counts only when its bit is set in
// paramFlags; with the same bit in paramPriorityFlags it also overrides the
// subtitle's own styling.
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint64_t kRkSubtitleParamCanvasWidth = 0x1;
inline constexpr uint64_t kRkSubtitleParamCanvasHeight = 0x2;
inline constexpr uint64_t kRkSubtitleParamFontSize = 0x4;
inline constexpr uint64_t kRkSubtitleParamFontColor = 0x8;
inline constexpr uint64_t kRkSubtitleParamOutlineWidth = 0x10;
inline constexpr uint64_t kRkSubtitleParamOutlineColor = 0x20;
inline constexpr uint64_t kRkSubtitleParamLineSpace = 0x40;
inline constexpr uint64_t kRkSubtitleParamStartMargin = 0x80;
inline constexpr uint64_t kRkSubtitleParamEndMargin = 0x100;
inline constexpr uint64_t kRkSubtitleParamVerticalMargin = 0x200;
inline constexpr uint64_t kRkSubtitleParamFontStyleFlags = 0x400;
inline constexpr uint64_t kRkSubtitleParamFontScale = 0x800;

// Bit 0 of fontStyleFlags.
inline constexpr int32_t kRkSubtitleFontStyleBold = 0x1;

struct RkSubtitleRenderParams {
  int32_t canvasWidth = 0;
  int32_t canvasHeight = 0;
  uint64_t paramFlags = 0;
  uint64_t paramPriorityFlags = 0;
  std::string fontFamily;
  float fontSize = 0.0f;
  float fontScale = 1.0f;
  uint32_t fontColor = 0xFFFFFFFF;  // 0xAARRGGBB
  int32_t fontStyleFlags = 0;
  float outlineWidth = 0.0f;
  uint32_t outlineColor = 0xFF000000;
  float lineSpace = 0.0f;      // canvas pixels after each line
  float startMargin = 0.0f;    // fraction of the canvas width
  float endMargin = 0.0f;      // fraction of the canvas width
  float verticalMargin = 0.0f; // fraction of the canvas height
};
