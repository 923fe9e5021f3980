// What a decoder thread tells the player about its track. The player hands
// each call over to its own thread; the decoder thread ignores the outcome.
// Media types: 0 video, 1 audio.
#pragma once

#include <cstdint>
#include <string>

struct RkMediaDrmRecord;

class IRkDecoderEventCallback {
 public:
  virtual ~IRkDecoderEventCallback() = default;
  // Decoding stopped with `errorCode`; the thread waits for a flush or a new start.
  virtual void onDecoderError(int trackIndex, int errorCode, int mediaType) = 0;
  // The track's first frame reached its sink (the middle argument is 0).
  virtual void onFirstFrameRendered(int trackIndex, int reserved, int mediaType) = 0;
  virtual void onDecoderFirstCreate(int decoderType) = 0;
  virtual void onDecoderTypeChanged(int mediaType, int decoderType) = 0;
  // At most one packet is left in the queue of either stream.
  virtual void onBufferEmpty(int trackIndex) = 0;
  virtual void onBufferedBytes(int trackIndex, int64_t bytes) = 0;
  virtual void onBufferedDurationUs(int trackIndex, int64_t durationUs) = 0;
  virtual void onAudioPassThroughEvent(int state) = 0;
  virtual void onMediaCodecReady(int mediaType, const std::string& info) = 0;
  virtual void onMediaCodecException(int mediaType, const std::string& info) = 0;
  // The record is the caller's and lives for the call only.
  virtual void onMediaDrmInfo(int mediaType, const RkMediaDrmRecord* record) = 0;
};
