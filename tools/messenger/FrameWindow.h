// The stand-in's window for a frame-mode player: a platform window whose
// procedure hands the host's WM_USER notices to a FrameReader, and whose id
// the steps name as h:WINDOW (or i:WINDOW where a call takes it as int32).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/messenger/FrameReader.h"

namespace messenger {

class FrameWindow {
 public:
  // `size` is "WxH". Null after printing why, when the window or its
  // mapping cannot be made.
  static std::unique_ptr<FrameWindow> create(const std::string& size, const std::string& directory);
  ~FrameWindow();
  FrameWindow(const FrameWindow&) = delete;
  FrameWindow& operator=(const FrameWindow&) = delete;

  uint32_t id() const { return m_id; }

 private:
  FrameWindow(uint32_t id, std::shared_ptr<FrameReader> reader);

  uint32_t m_id;
  // Shared with the window procedure, which may outlive the window briefly.
  std::shared_ptr<FrameReader> m_reader;
};

// Cuts or grows the frame window's mapping to `bytes`; false without a window.
bool resizeFrameMapping(uint64_t bytes);

// The tokens with each "h:WINDOW" and "i:WINDOW" written with the frame window's id.
std::vector<std::string> withFrameWindow(const std::vector<std::string>& tokens);

}  // namespace messenger
