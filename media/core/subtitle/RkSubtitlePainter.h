// Paints the subtitles on screen at one moment into one RGBA canvas frame:
// resolves each cue's styles against the player's render parameters, places
// its box on the canvas, stacks boxes that would overlap and has the text
// renderer draw the paragraphs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/core/subtitle/RkSubtitleRenderParams.h"

class IRkTextRenderer;
class RkSubtitle;
class RkTextBitmap;
struct RkFrame;
struct RkSubtitleCueRecord;
struct RkTextParagraph;
struct RkParagraphStyle;

class RkSubtitlePainter {
 public:
  RkSubtitlePainter();
  virtual ~RkSubtitlePainter();
  RkSubtitlePainter(const RkSubtitlePainter&) = delete;
  RkSubtitlePainter& operator=(const RkSubtitlePainter&) = delete;

  void setLogTag(std::string tag) { tag_ = std::move(tag); }
  // 0 when taken; RK_ERROR_GENERAL_INVALID_ARG (old parameters kept) for a
  // canvas side outside 1 to 15360.
  int setRenderParams(const RkSubtitleRenderParams& params);
  // 0 on success, RK_ERROR_GENERAL_NOT_INITIALIZED without a text renderer
  // (no canvas size yet), RK_ERROR_GENERAL_INVALID_ARG for a missing, small or
  // non-RGBA frame or a failed allocation; the frame is then left untouched.
  int paintSubtitle(const std::vector<const RkSubtitle*>& subtitles, RkFrame* frame);

 private:
  struct Box {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  };
  void paintCue(const RkSubtitleCueRecord& cue);
  void genTextParagraph(const RkSubtitleCueRecord& cue, RkTextParagraph* paragraph) const;
  Box calcPaintingRect(const RkSubtitleCueRecord& cue, const RkTextParagraph& paragraph,
                       const RkParagraphStyle& style, int* token);
  void processPosCollision(const Box& last, Box* current) const;
  bool forced(uint64_t bit) const;
  bool given(uint64_t bit) const;

  std::shared_ptr<RkTextBitmap> textBitmap_;
  std::shared_ptr<IRkTextRenderer> textRenderer_;
  RkSubtitleRenderParams params_;
  bool canvasSizeChanged_ = false;
  Box lastBox_;
  float lineHeight_ = -1.0f;
  bool lineHeightDirty_ = true;
  std::string tag_;
};
