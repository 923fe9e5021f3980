// Turns subtitle packets into decoded subtitles with absolute display times
// (milliseconds on the play clock) and cleaned text, and fills the cue record
// that the painter reads for every text and ASS rectangle.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/core/subtitle/RkSubtitleNodeStyle.h"

struct AVCodecContext;
struct AVSubtitle;
struct RkPacket;
class RkCodecParametersWrapper;

// One node of a cue's text: the text, an optional style and the next node.
struct RkSubtitleTextNode {
  std::string text;
  std::unique_ptr<RkSubtitleNodeStyle> style;  // null: no styling of its own
  std::unique_ptr<RkSubtitleTextNode> next;
};

// Placement of a text cue as the painter reads it.
struct RkSubtitleCueRecord {
  float position = 0.0f;
  float line = -1.0f;  // with snapToLines: the last line
  float size = 1.0f;   // the whole width
  float unused = 0.0f;
  int positionScale = 1;
  int lineScale = 1;
  int lineAlign = 2;  // the box's bottom on the line
  int textAlign = 1;
  std::unique_ptr<RkSubtitleTextNode> firstNode;
  int writingDirection = 0;  // 0 horizontal
  int cueFlags = 0;
};

inline constexpr int kRkSubtitleCueSnapToLines = 0x2;
inline constexpr int kRkSubtitleCueLineSet = 0x4;

// What FFmpeg's rectangle record has no room for: the text length and the
// cue record, kept beside each rectangle (same index).
struct RkSubtitleRectExtra {
  int textLength = 0;
  bool hasCue = false;
  RkSubtitleCueRecord cue;
};

// A decoded subtitle and the side records of its rectangles; frees both.
class RkSubtitle {
 public:
  RkSubtitle();
  ~RkSubtitle();
  RkSubtitle(const RkSubtitle&) = delete;
  RkSubtitle& operator=(const RkSubtitle&) = delete;

  bool valid() const { return subtitle_ != nullptr; }
  AVSubtitle* av() const { return subtitle_; }
  std::vector<RkSubtitleRectExtra>& extras() { return extras_; }
  const std::vector<RkSubtitleRectExtra>& extras() const { return extras_; }

 private:
  AVSubtitle* subtitle_;
  std::vector<RkSubtitleRectExtra> extras_;
};

class RkSubtitleDecoder {
 public:
  explicit RkSubtitleDecoder(std::string logTag);
  ~RkSubtitleDecoder();
  RkSubtitleDecoder(const RkSubtitleDecoder&) = delete;
  RkSubtitleDecoder& operator=(const RkSubtitleDecoder&) = delete;

  // (Re)opens the decoder from the wrapper's subtitle codec parameters.
  int SetCodecParametersWrapper(RkCodecParametersWrapper* wrapper);
  // 0 with *out set when a subtitle came out (*got true), 0 with *out null
  // when the decoder needs more data, or an error code.
  int DecodeSubtitle(RkPacket* packet, std::unique_ptr<RkSubtitle>* out, bool* got);

  const std::string& assHeader() const { return assHeader_; }

  // The Text field of an ASS dialogue line, cut after the fields that the
  // header's [Events] Format line lists before Text.
  static std::string extractAssDialogueText(const std::string& line, const std::string& header);
  // Cleans the text of text and ASS rectangles and fills their side records.
  static void cleanSubtitleRects(RkSubtitle* subtitle, const std::string& header);

 private:
  void freeContext();

  AVCodecContext* codec_ = nullptr;
  std::string assHeader_;
  std::string tag_;
};
