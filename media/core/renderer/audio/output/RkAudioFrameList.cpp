/*
 * A locked first-in, first-out queue in which each entry holds its own frame reference. put() and
 * take() adjust running duration and byte totals by values computed from the frame, so both totals
 * can be read without walking the queue.
 */
#include "media/core/renderer/audio/output/RkAudioFrameList.h"

#include "media/core/utils/RkAudioSamples.h"

RkAudioFrameList::~RkAudioFrameList() { clear(); }

int64_t RkAudioFrameList::durationUs(const RkFrame* frame) {
  if (!frame || frame->samples <= 0 || frame->sampleRate <= 0) return 0;
  // Widened before multiplying, as 32 bits would overflow above 2147 samples; 1024 samples at
  // 48000 Hz give 21333 us, rounded down.
  return static_cast<int64_t>(frame->samples) * 1000000 / frame->sampleRate;
}

int32_t RkAudioFrameList::byteSize(const RkFrame* frame) {
  if (!frame) return 0;
  const int size = rkSamplesGetBufferSize(nullptr, frame->channels, frame->samples, frame->format);
  return size < 0 ? 0 : size;
}

void RkAudioFrameList::put(RkFrame* frame) {
  if (!frame) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_queue.push_back(rkFrameRef(frame));
  m_totalDurationUs += durationUs(frame);
  m_totalBytes += byteSize(frame);
}

RkFrame* RkAudioFrameList::take() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_queue.empty()) return nullptr;
  RkFrame* f = m_queue.front();
  m_queue.pop_front();
  // Recomputed from the frame, so its size and rate fields must not change while it is queued.
  m_totalDurationUs -= durationUs(f);
  m_totalBytes -= byteSize(f);
  return f;
}

RkFrame* RkAudioFrameList::front() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The lock ends on return, so the pointer holds only until the entry is taken or cleared.
  return m_queue.empty() ? nullptr : m_queue.front();
}

void RkAudioFrameList::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (RkFrame* f : m_queue) rkFrameRelease(f);
  m_queue.clear();
  m_totalDurationUs = 0;
  m_totalBytes = 0;
}

size_t RkAudioFrameList::size() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queue.size();
}

int64_t RkAudioFrameList::totalDurationUs() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_totalDurationUs;
}

int32_t RkAudioFrameList::totalBytes() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_totalBytes;
}
