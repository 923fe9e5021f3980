/*
 * Turns the cues active at one moment into pixels. Each cue's nodes become styled text runs, the
 * paragraph is measured to find its box, the box is moved up clear of the previous one, and the
 * renderer draws it into a bitmap that is finally copied into the caller's frame. Parameters with
 * a valid canvas size have to be set before the first paint, because bitmap and renderer are
 * created from them on demand. The last box carries over from cue to cue within one paint, the
 * measured line height from paint to paint until parameters are set again.
 */
#include "media/core/subtitle/RkSubtitlePainter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "media/core/subtitle/RkSubtitleDecoder.h"
#include "media/core/subtitle/text_render/IRkTextRenderer.h"
#include "media/core/subtitle/text_render/RkTextBitmap.h"
#include "media/core/subtitle/text_render/RkTextRendererFactory.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"

namespace {

// Every size derives from the canvas through this reference design, so a
// subtitle looks the same at any canvas size.
constexpr float kReferenceWidth = 1334.0f;
constexpr float kReferenceHeight = 750.0f;
// Divides node text sizes, which scale with the longer canvas side: on 1920 x 1080 a cssTextSize
// of 16 becomes 1920 * 16 / 491, about 62.6.
constexpr float kCssReferenceSize = 491.0f;
// Scales with the canvas width: 1920 * 50 / 1334 is about 72.
constexpr float kDefaultFontSize = 50.0f;
// Scales with the canvas height: 1080 * 12 / 750 is about 17.3.
constexpr float kDefaultLineSpacing = 12.0f;
constexpr uint32_t kDefaultFontColor = 0xFFFFFFFF;
constexpr float kDefaultOutlineWidth = 6.0f;
// Alpha is the top byte, so this is black at roughly half opacity.
constexpr uint32_t kDefaultOutlineColor = 0x7F000000;
constexpr int32_t kMaxCanvasSide = 15360;
constexpr const char* kSubtitlePainterDefaultFamily = "sans-serif";

// Values 3 and 4 map to left and right whatever the direction of the text, and any value outside
// 0, 2, 3 and 4 is centred.
int32_t paragraphAlign(int cueTextAlign) {
  switch (cueTextAlign) {
    case 0:
    case 3:
      return kRkTextAlignLeft;
    case 2:
    case 4:
      return kRkTextAlignRight;
    default:
      return kRkTextAlignCenter;
  }
}

}  // namespace

RkSubtitlePainter::RkSubtitlePainter() = default;

RkSubtitlePainter::~RkSubtitlePainter() = default;

// A priority bit counts only together with its given bit, so a parameter marked as priority but
// never supplied cannot override a cue's style.
bool RkSubtitlePainter::forced(uint64_t bit) const {
  return (params_.paramFlags & bit) && (params_.paramPriorityFlags & bit);
}

bool RkSubtitlePainter::given(uint64_t bit) const { return (params_.paramFlags & bit) != 0; }

int RkSubtitlePainter::setRenderParams(const RkSubtitleRenderParams& params) {
  if (params.canvasWidth < 1 || params.canvasWidth > kMaxCanvasSide || params.canvasHeight < 1 ||
      params.canvasHeight > kMaxCanvasSide) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "invalid canvas size.\n");
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  // Must run before params_ is overwritten; afterwards both sizes would be equal and the bitmap
  // would keep its old dimensions.
  if (params.canvasWidth != params_.canvasWidth || params.canvasHeight != params_.canvasHeight)
    canvasSizeChanged_ = true;
  // Font size and canvas both influence the line height, so the next snap-to-lines cue measures it
  // again.
  lineHeightDirty_ = true;
  params_ = params;
  return 0;
}

int RkSubtitlePainter::paintSubtitle(const std::vector<const RkSubtitle*>& subtitles, RkFrame* frame) {
  if (!textBitmap_ || canvasSizeChanged_) {
    canvasSizeChanged_ = false;
    // setRenderParams never stores a zero side, so a zero here means that no parameters have been
    // accepted yet; the renderer check below then ends the paint.
    if (params_.canvasWidth != 0 && params_.canvasHeight != 0) {
      auto bitmap = std::make_shared<RkTextBitmap>(params_.canvasWidth, params_.canvasHeight);
      // A failed allocation is caught further down, where getPixels() is tested for null.
      bitmap->allocPixels();
      // The renderer is tied to the bitmap it was created with, so both are replaced together; an
      // old renderer would go on drawing into the old bitmap.
      textRenderer_ = RkTextRendererFactory::createTextBitmapRenderer(bitmap);
      textBitmap_ = std::move(bitmap);
    }
  }
  if (!textRenderer_) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "text render not init.\n");
    return RK_ERROR_GENERAL_NOT_INITIALIZED;
  }
  if (!frame || !frame->data[0]) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "paintSubtitle null frame\n");
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  const int32_t bw = textBitmap_->width();
  const int32_t bh = textBitmap_->height();
  if (bw <= 0 || bh <= 0 || !textBitmap_->getPixels()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "[Sub]2.6 m_textBitMap->getPixels nullptr out of memory");
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  // RGBA takes 4 bytes per pixel: a canvas 1920 wide needs 7680 bytes per row.
  const size_t rowBytes = static_cast<size_t>(bw) * 4;
  // A frame whose rows are shorter than the canvas' cannot take it either.
  if (frame->width < bw || frame->height < bh || frame->linesize[0] < static_cast<int64_t>(rowBytes)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "[Sub]2.6 rkframe is too small, [%d x %d] < bitmap [%d x %d]",
                frame->width, frame->height, bw, bh);
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  if (frame->format != RK_PIX_FMT_RGBA || textBitmap_->colorType() != kRkTextColorTypeRgba8888) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "[Sub]2.6 invalid format, rkframe->format %d,m_textBitMap->colorType %d",
                frame->format, textBitmap_->colorType());
    return RK_ERROR_GENERAL_INVALID_ARG;
  }

  // Clearing comes after all checks and before any cue, so an empty list still yields a fully
  // transparent picture.
  textRenderer_->clear(0);
  // A box of zero height tells processPosCollision that there is no earlier cue, so the first cue
  // of a paint stays where it was placed.
  lastBox_ = Box{};
  for (const RkSubtitle* subtitle : subtitles) {
    if (!subtitle || !subtitle->av()) continue;
    const AVSubtitle* av = subtitle->av();
    const auto& extras = subtitle->extras();
    // extras runs parallel to the rects; stopping at the shorter of the two keeps the index valid
    // for both.
    for (unsigned i = 0; i < av->num_rects && i < extras.size(); ++i) {
      if (extras[i].hasCue) paintCue(extras[i].cue);
    }
  }

  // Row by row: a frame wider than the canvas (or with padded rows) keeps the
  // picture upright instead of receiving the rows packed end to end.
  const uint8_t* src = textBitmap_->getPixels();
  for (int32_t y = 0; y < bh; ++y)
    memcpy(frame->data[0] + static_cast<size_t>(y) * frame->linesize[0], src + y * rowBytes, rowBytes);
  return 0;
}

void RkSubtitlePainter::paintCue(const RkSubtitleCueRecord& cue) {
  RkTextParagraph paragraph;
  genTextParagraph(cue, &paragraph);

  RkParagraphStyle style;
  style.textAlign = paragraphAlign(cue.textAlign);
  style.collisionMode = 1;
  style.lineSpacing = given(kRkSubtitleParamLineSpace)
                          ? params_.lineSpace
                          : static_cast<float>(params_.canvasHeight) * kDefaultLineSpacing / kReferenceHeight;

  // Filled in while the paragraph is measured and passed on to the draw call, so measuring has to
  // come first.
  int token = 0;
  Box box = calcPaintingRect(cue, paragraph, style, &token);
  // The box is stored only after it has been moved, so a third cue stacks on the second one's
  // final place and not on the place it asked for.
  processPosCollision(lastBox_, &box);
  lastBox_ = box;
  textRenderer_->drawTextParagraph(paragraph, RkTextBox{box.left, box.top, box.right, box.bottom}, style, token);
}

// Builds one run per text node. Most properties follow the same order: a forced parameter, then
// the node's own style, then a given parameter, then the scaled default. Font family and bold
// deviate, and italic comes from the node alone.
void RkSubtitlePainter::genTextParagraph(const RkSubtitleCueRecord& cue, RkTextParagraph* paragraph) const {
  const float W = static_cast<float>(params_.canvasWidth);
  const float H = static_cast<float>(params_.canvasHeight);
  for (const RkSubtitleTextNode* node = cue.firstNode.get(); node; node = node->next.get()) {
    const RkSubtitleNodeStyle* ns = node->style.get();
    RkTextStyle style;

    // A family in the parameters wins over the node's even without a priority bit; being non-empty
    // is enough.
    if (!params_.fontFamily.empty())
      style.fontFamily = params_.fontFamily;
    else if (ns && ns->hasFontFamily)
      style.fontFamily = ns->fontFamily;
    else
      style.fontFamily = kSubtitlePainterDefaultFamily;

    const float css = ns ? ns->cssTextSize : 0.0f;
    if (forced(kRkSubtitleParamFontSize)) {
      style.size = params_.fontSize;
    } else if (css > 0.0f) {
      style.size = std::max(W, H) * css / kCssReferenceSize;
      // The scale applies only to sizes taken from the node: 62.6 with a scale of 1.5 becomes
      // about 94, while sizes from the parameters or the default stay as they are.
      if (given(kRkSubtitleParamFontScale)) style.size *= params_.fontScale;
    } else if (given(kRkSubtitleParamFontSize)) {
      style.size = params_.fontSize;
    } else {
      style.size = W * kDefaultFontSize / kReferenceWidth;
    }

    // Serves text and outline alike, so an outline colour without its own alpha becomes opaque and
    // does not take the 0x7F of the default outline.
    const uint32_t defaultAlpha = kDefaultFontColor & 0xFF000000u;
    const bool nodeColor = ns && (ns->presenceFlags & kRkNodeStyleColorGiven);
    if (forced(kRkSubtitleParamFontColor)) {
      style.color = params_.fontColor;
    } else if (nodeColor) {
      const uint32_t alpha = (ns->presenceFlags & kRkNodeStyleColorAlphaGiven)
                                 ? static_cast<uint32_t>(ns->colorAlpha) << 24
                                 : defaultAlpha;
      // The mask keeps stray high bits of colorRgb out of the alpha byte: alpha 0x80 with 0xFF0000
      // gives 0x80FF0000.
      style.color = alpha | (static_cast<uint32_t>(ns->colorRgb) & 0xFFFFFFu);
    } else if (given(kRkSubtitleParamFontColor)) {
      style.color = params_.fontColor;
    } else {
      style.color = kDefaultFontColor;
    }

    // Given style flags decide in both directions: a clear bold bit there also switches off a
    // node's bold.
    const bool bold = given(kRkSubtitleParamFontStyleFlags) ? (params_.fontStyleFlags & kRkSubtitleFontStyleBold) != 0
                                                             : ns && (ns->styleFlags & kRkNodeStyleBold);
    const bool italic = ns && (ns->styleFlags & kRkNodeStyleItalic);
    style.styleFlags = (bold ? kRkTextStyleBold : 0) | (italic ? kRkTextStyleItalic : 0);

    const bool nodeOutlineColor = ns && (ns->presenceFlags & kRkNodeStyleOutlineColorGiven);
    if (forced(kRkSubtitleParamOutlineColor)) {
      style.outlineColor = params_.outlineColor;
    } else if (nodeOutlineColor) {
      const uint32_t alpha = (ns->presenceFlags & kRkNodeStyleOutlineAlphaGiven)
                                 ? static_cast<uint32_t>(ns->outlineAlpha) << 24
                                 : defaultAlpha;
      style.outlineColor = alpha | (static_cast<uint32_t>(ns->outlineColorRgb) & 0xFFFFFFu);
    } else if (given(kRkSubtitleParamOutlineColor)) {
      style.outlineColor = params_.outlineColor;
    } else {
      style.outlineColor = kDefaultOutlineColor;
    }

    // A width from the node or the parameters is used unscaled; only the default follows the
    // canvas, with 1920 * 6 / 1334 giving about 8.6.
    if (forced(kRkSubtitleParamOutlineWidth))
      style.outlineWidth = params_.outlineWidth;
    else if (ns && (ns->styleFlags & kRkNodeStyleOutlineWidthGiven))
      style.outlineWidth = ns->outlineWidth;
    else if (given(kRkSubtitleParamOutlineWidth))
      style.outlineWidth = params_.outlineWidth;
    else
      style.outlineWidth = W * kDefaultOutlineWidth / kReferenceWidth;
    style.outlineEnabled = true;

    style.text = node->text;
    // The paragraph text is the run texts joined in order, so text and runs have to grow together.
    paragraph->text += node->text;
    RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, tag_.c_str(), "[Sub]2.7 genTextParagraph text size %f(css:%f, scale:%f) : %s\n",
                style.size, css, params_.fontScale, style.text.c_str());
    // The style is moved away here, so anything that reads it, such as the log above, must come
    // earlier.
    paragraph->runs.push_back(std::move(style));
  }
}

// Works out the horizontal extent first, because the width decides how the text wraps and so how
// high it becomes; the vertical rules need that height. Not const, since it refreshes the cached
// line height.
RkSubtitlePainter::Box RkSubtitlePainter::calcPaintingRect(const RkSubtitleCueRecord& cue,
                                                           const RkTextParagraph& paragraph,
                                                           const RkParagraphStyle& style, int* token) {
  const float W = static_cast<float>(params_.canvasWidth);
  const float H = static_cast<float>(params_.canvasHeight);
  Box box;
  if (cue.writingDirection != 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "[Sub]2.8 not support the writing directions");
    // Unsupported directions get the all-zero box, and the token is left as the caller set it.
    return box;
  }

  // A scale of 0 would make the box infinite; such a cue is read in whole
  // canvas units instead.
  const float positionScale = cue.positionScale != 0 ? static_cast<float>(cue.positionScale) : 1.0f;
  const float lineScale = cue.lineScale != 0 ? static_cast<float>(cue.lineScale) : 1.0f;

  float left = 0.0f;
  float width = 0.0f;
  // One given margin is enough to replace the cue's position and size altogether, the other then
  // counting as 0. With W 1920 and both margins 0.1, left is 192 and width 1536.
  if (given(kRkSubtitleParamStartMargin) || given(kRkSubtitleParamEndMargin)) {
    left = given(kRkSubtitleParamStartMargin) ? W * params_.startMargin : 0.0f;
    const float rightMargin = given(kRkSubtitleParamEndMargin) ? params_.endMargin * W : 0.0f;
    width = W - left - rightMargin;
  } else {
    // With W 1920, scale 1, size 0.8 and position 0.1 the box is 1536 wide and starts at 192.
    width = W * cue.size / positionScale;
    left = W * cue.position / positionScale;
    if (cue.size > 1.0f || cue.size < 0.1f)
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "[Sub]2.8 subtitleBox.w %f, may not see subtitle", width);
  }
  // Margins that add up to the whole width or more, such as 0.6 and 0.6, leave nothing to wrap
  // into, so the full canvas width is used.
  if (width <= 0.0f) {
    left = 0.0f;
    width = W;
  }
  const float right = left + width;

  RkTextSize fitted;
  textRenderer_->measureParagraph(&fitted, paragraph, RkTextBox{left, 0.0f, right, H}, style, token);
  const float h = fitted.height;

  float top = 0.0f;
  if (cue.cueFlags & kRkSubtitleCueSnapToLines) {
    // Measured by the first snap-to-lines cue after each setRenderParams and reused by later ones,
    // so line numbers of different cues share one grid.
    if (lineHeight_ < 0.0f || lineHeightDirty_) {
      lineHeightDirty_ = false;
      RkTextParagraph one;
      if (!paragraph.runs.empty()) {
        RkTextStyle first = paragraph.runs.front();
        // Cutting at the first line break leaves a single line to measure. Without a break, find
        // returns npos and substr keeps the whole text; the second cut drops the carriage return
        // of a CR LF pair.
        first.text = first.text.substr(0, first.text.find('\n'));
        first.text = first.text.substr(0, first.text.find('\r'));
        one.text = first.text;
        one.runs.push_back(std::move(first));
      }
      RkTextSize lineSize;
      textRenderer_->measureParagraphWithSpacing(&lineSize, one, RkTextBox{0.0f, 0.0f, W, H}, style);
      lineHeight_ = one.runs.empty() ? 0.0f : lineSize.height;
    }
    // Line numbers beyond the canvas by far all land past its edge anyway.
    const float rounded = std::floor(cue.line + 0.5f);
    const int n = std::isfinite(rounded) ? static_cast<int>(std::clamp(rounded, -100000.0f, 100000.0f)) : 0;
    top = static_cast<float>(n) * lineHeight_;
    // Negative numbers count from the bottom, with -1 resting on the canvas edge. With H 1080, a
    // line height of 60 and h 60, -1 gives 1020 and -2 gives 960; a two-line cue of height 120 at
    // -1 starts at 960.
    if (n < 0) top = static_cast<float>(n) * lineHeight_ + H + lineHeight_ - h;
  } else {
    top = cue.line * H / lineScale;
    if (cue.lineAlign == 1)
      top -= h / 2.0f;
    else if (cue.lineAlign == 2)
      top -= h;
  }
  // Overrides the line placement above when the margin is forced or the cue sets no line. A margin
  // of 0.05 with H 1080 and h 100 gives 1026 - 100 = 926.
  if (forced(kRkSubtitleParamVerticalMargin) || !(cue.cueFlags & kRkSubtitleCueLineSet))
    top = (1.0f - params_.verticalMargin) * H - h;
  // Only the bottom edge is held on the canvas, so a box higher than the canvas gets a negative
  // top.
  if (top + h > H) top = H - h;

  box = Box{left, top, right, top + h};
  RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, tag_.c_str(),
              "[Sub]2.8 calcPaintingRect[%f:%f:%f:%f],fittedSize[%f:%f], canvas[%d:%d]\n", left, right, top,
              top + h, fitted.width, fitted.height, params_.canvasWidth, params_.canvasHeight);
  return box;
}

// Moves the box up until its bottom touches the previous top: with the last box at 900 to 1000 and
// the current one at 920 to 1020, the shift is 120 and the result 800 to 900. Only vertical
// positions count, and a box lying wholly below the last one is moved above it too.
void RkSubtitlePainter::processPosCollision(const Box& last, Box* current) const {
  if (last.top == last.bottom || !(last.top < current->bottom)) return;
  const float shift = current->bottom - last.top;
  RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, tag_.c_str(), "[Sub]2.9 processPoscollision last[%f:%f],cur[%f:%f]\n", last.top,
              last.bottom, current->top, current->bottom);
  current->top -= shift;
  current->bottom -= shift;
}
