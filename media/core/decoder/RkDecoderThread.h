// The worker of one decoded track (thread "Decoder"): it owns the track
// decoder, asks it for one frame at a time while running and hands each
// frame to the frame sink, reporting errors, buffering and decoder changes
// to the player. Driven by messages from RkDecoderThreadAPI.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "media/core/decoder/IRkTrackDecoder.h"
#include "media/core/decoder/IRkTrackDecoderEventCallback.h"
#include "media/core/utils/RkAVDataProcessThread.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkEventCenter.h"
#include "media/core/utils/RkFrameWrapper.h"

class IRkDecoderEventCallback;
class IRkFrameWrite;
class IRkPacketRead;
class IRkTrackDecoderInterruptCallback;

// Message numbers (scoped: the demuxer thread numbers its own alike).
namespace rk_decoder_thread {
enum MessageType : int32_t {
  MSG_NULL = 0,
  MSG_SET_EVENT_CALLBACK = 1,
  MSG_SET_PACKET_READ_CALLBACK = 2,
  MSG_SET_FRAME_WRITE_CALLBACK = 3,
  MSG_SET_INTERRUPT_CALLBACK = 4,
  MSG_START = 5,
  MSG_STOP = 6,
  MSG_FLUSH = 7,
  MSG_SET_RATE = 8,
  MSG_SET_MEDIACODEC_SURFACE = 9,
  MSG_SET_AUDIO_OUTPUT_REFERENCE_LEVEL = 10,
  MSG_GET_DECODER_CAPBILITY = 11,
};
const char* messageName(int32_t msgType);
}  // namespace rk_decoder_thread

class RkDecoderThread : public RkAVDataProcessThread, public IRkTrackDecoderEventCallback {
 public:
  // Makes the track decoder (tests hand in their own).
  using TrackDecoderFactory =
      std::function<IRkTrackDecoder*(const std::string& name, int mediaType, const rk_utils::RkCoreContext&)>;

  // Starts the worker; startResult() says whether it runs.
  RkDecoderThread(const rk_utils::RkCoreContext& context, int32_t trackIndex, int32_t trackType, int32_t mediaType,
                  TrackDecoderFactory factory = nullptr);
  ~RkDecoderThread() override;

  int32_t startResult() const { return startResult_; }

  void onMessagePosted() override;
  int32_t onMessage(RkMessageQueue::MessageBlock& block) override;
  int32_t getStopMessageType() override { return rk_decoder_thread::MSG_STOP; }
  void doMyWork() override;

  // What became of a frame: tells the track decoder and reports the first
  // one the sink took.
  virtual void renderFrame(RkFrame* frame, bool render);
  virtual void reportDecoderError(int errorCode);

  // From the track decoder, on this thread.
  void onMediaCodecReady(std::string info) override;
  void onMediaCodecException(std::string info) override;
  void onMediaDrmInfo(int info) override;
  void onDecoderTypeWillChange(int oldType, int newType) override;
  void onDecoderTypeChanged(int oldType, int newType) override;
  void onPassThroughStateChanged(int state) override;

 private:
  int32_t onStart(const RkTrackDecoderConfig* config);
  void onFrameProduced(int result);
  void outputCurrentFrame();
  void goIdleAtEos();
  void postTrackingEvent(int32_t eventType, int32_t value);

  rk_utils::RkCoreContext context_;
  int32_t trackIndex_;
  int32_t mediaType_;
  std::atomic<IRkPacketRead*> reader_{nullptr};
  std::atomic<IRkFrameWrite*> sink_{nullptr};
  IRkDecoderEventCallback* events_ = nullptr;
  IRkTrackDecoderInterruptCallback* interrupt_ = nullptr;
  IRkTrackDecoder* decoder_ = nullptr;
  bool firstFramePending_ = true;
  RkLogLevel frameLogLevel_ = RK_LOG_LEVEL_VERBOSE;
  RkFrameWrapper currentFrame_;
  bool framePending_ = false;
  int32_t tryAgainCount_ = 0;
  int32_t skipCount_ = 0;
  int32_t startResult_ = -1;
};
