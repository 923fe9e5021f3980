// The player's handle on one track's decoder thread: creating it starts the
// worker, each operation posts one message, deleting it stops and joins. While
// the worker does not run (its thread could not start), start answers
// RK_ERROR_GENERAL_FAILED, nothing is posted, and the other operations return
// at once.
#pragma once

#include <atomic>
#include <string>

#include "media/core/decoder/IRkDecoderThreadAPI.h"
#include "media/core/decoder/IRkTrackDecoderInterruptCallback.h"
#include "media/core/decoder/RkDecoderThread.h"

class RkDecoderThreadAPI : public IRkDecoderThreadAPI, public IRkTrackDecoderInterruptCallback {
 public:
  RkDecoderThreadAPI(const rk_utils::RkCoreContext& context, int trackIndex, int trackType, int mediaType,
                     RkDecoderThread::TrackDecoderFactory factory = nullptr);
  ~RkDecoderThreadAPI() override = default;

  void setEventCallback(IRkDecoderEventCallback* callback) override;
  void setPacketReadCallback(IRkPacketRead* reader) override;
  void setFrameWriteCallback(IRkFrameWrite* sink) override;
  int start(const RkTrackDecoderConfig* config) override;
  void stop() override;
  void stopAsync() override;
  void flush() override;
  void setPlaybackRateAsync(float rate, int rateId) override;
  void setAudioOutputReferenceLevelAsync(int level) override;
  void setMediaCodecSurface(void* surface, int surfaceType) override;
  bool bDecoderSupportWithResolution(int width, int height) override;

  bool isInterrupted() override { return interrupted_.load(); }

 private:
  // RK_ERROR_GENERAL_NOT_INITIALIZED without a queue; RK_ERROR_GENERAL_FAILED
  // while the worker does not run.
  int post(RkMessageQueue::MessageBlock& block, int mode);
  void doStop(bool sync);

  RkDecoderThread thread_;
  std::string tag_;
  std::atomic<bool> interrupted_{false};
};
