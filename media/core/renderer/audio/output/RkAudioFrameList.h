// The frames a Windows audio renderer holds before its feeding thread moves
// them into the device, with their total duration and size.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "media/core/utils/RkMediaRecords.h"

class RkAudioFrameList {
 public:
  RkAudioFrameList() = default;
  virtual ~RkAudioFrameList();
  RkAudioFrameList(const RkAudioFrameList&) = delete;
  RkAudioFrameList& operator=(const RkAudioFrameList&) = delete;

  // Takes a reference of the frame.
  void put(RkFrame* frame);
  // The oldest frame with the list's reference, or null; the caller releases it.
  RkFrame* take();
  // The oldest frame, still owned by the list, or null.
  RkFrame* front();
  // Releases every frame.
  void clear();
  size_t size();
  int64_t totalDurationUs();
  int32_t totalBytes();

  static int64_t durationUs(const RkFrame* frame);
  static int32_t byteSize(const RkFrame* frame);

 private:
  std::deque<RkFrame*> m_queue;
  std::mutex m_mutex;
  int64_t m_totalDurationUs = 0;
  int32_t m_totalBytes = 0;
};
