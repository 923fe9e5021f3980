// The player's side of subtitle output: its play position, and the texts,
// frames and notes the subtitle code hands it.
#pragma once

#include <cstdint>
#include <string>

struct RkFrame;

class IRkSubtitleSendTextCallback {
 public:
  virtual ~IRkSubtitleSendTextCallback() = default;
  // The play position in milliseconds; -1 without a player.
  virtual int64_t getCurrentPositionMs() = 0;
  // The text to show now; an empty text clears the display.
  virtual void onSubtitleText(const std::string& text) = 0;
  // A finished RGBA subtitle frame. The caller keeps its own reference: a
  // receiver that keeps the frame takes a reference (rkFrameRef) or a copy.
  virtual void onSubtitleFrame(RkFrame* frame, int flags) = 0;
  virtual void onSubtitleNote(const std::string& note) = 0;
};
