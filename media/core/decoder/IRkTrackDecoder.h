// One track's decoding as its decoder thread drives it: each getOneFrame call
// reads at most one packet, runs one decode step and answers with a frame,
// an event-only wrapper or a result code. Used on the decoder thread only.
#pragma once

#include <string>

#include "media/core/decoder/RkTrackDecoderConfig.h"
#include "media/core/utils/RkEventCenter.h"

class IRkPacketRead;
class IRkTrackDecoderEventCallback;
class IRkTrackDecoderInterruptCallback;
class RkFrameWrapper;
struct RkFrame;

class IRkTrackDecoder {
 public:
  virtual ~IRkTrackDecoder() = default;
  // 0; RK_ERROR_GENERAL_INVALID_ARG without a reader;
  // RK_ERROR_GENERAL_INVALID_STATE when started already.
  virtual int start(IRkPacketRead* reader, IRkTrackDecoderEventCallback* events,
                    IRkTrackDecoderInterruptCallback* interrupt, const RkTrackDecoderConfig& config) = 0;
  // 0 with a frame or events in `out`; RK_ERROR_GENERAL_TRY_AGAIN nothing yet;
  // RK_ERROR_GENERAL_USER_INTERRUPT the reader stopped; RK_ERROR_GENERAL_EOF
  // the track ended (until flush); other codes fail.
  virtual int getOneFrame(RkFrameWrapper* out) = 0;
  virtual int flush() = 0;
  virtual int stop() = 0;
  virtual int setPlaybackRate(float rate, int rateId) = 0;
  virtual int setAudioOutputReferenceLevel(int level) = 0;
  // What became of a frame this decoder produced (shown or dropped).
  virtual int renderFrame(RkFrame* frame, bool render) = 0;
  virtual int setMediaCodecSurface(void* surface, int surfaceType) = 0;
  // Drop everything up to the next key frame (video).
  virtual int skipCurrentGOP() = 0;
  virtual bool bDecoderSupportWithResolution(int width, int height) = 0;
};

// An audio (media type 1) or video (0) track decoder logging under `name`;
// null for any other media type.
IRkTrackDecoder* createTrackDecoder(const std::string& name, int mediaType, const rk_utils::RkCoreContext& context);
