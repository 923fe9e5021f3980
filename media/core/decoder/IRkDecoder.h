// The contract of a low-level decoder: configured with a track's codec
// parameters, opened, then fed packets and drained of frames one at a time.
// One thread uses a decoder at a time; it has no lock of its own.
//
// Calling order: setDecoderCallback, configure, open, any number of
// sendOnePacket / receiveOneFrame rounds (flush between seeks), close or
// deletion. configure is refused while open.
#pragma once

#include <cstdint>

#include "media/core/decoder/RkLowLevelDecoderConfigs.h"

class IRkDecoderCallback;
struct RkFrame;
struct RkPacket;

// Keys of setParameter / getParameter.
enum RkDecoderParameterKey : int32_t {
  RK_DECODER_PARAM_CODEC_PARAMETERS = 0,         // pointer: new codec parameters
  RK_DECODER_PARAM_AUDIO_REFERENCE_LEVEL = 1,    // integer
  RK_DECODER_PARAM_OUTPUT_INFO = 2,              // asked by the track decoder
  RK_DECODER_PARAM_OPERATE_RATE = 3,             // float
};

struct RkDecoderParameterValue {
  int64_t intValue = 0;
  void* pointerValue = nullptr;
  float floatValue = 0.0f;
};

class IRkDecoder {
 public:
  virtual ~IRkDecoder() = default;
  virtual void setDecoderCallback(IRkDecoderCallback* callback) = 0;
  virtual int setParameter(int key, RkDecoderParameterValue value) = 0;
  virtual int getParameter(int key, RkDecoderParameterValue* out) = 0;
  // 0; RK_ERROR_GENERAL_INVALID_STATE while open;
  // RK_ERROR_DECODE_CODECPAR_EMPTY without codec parameters.
  virtual int configure(RkLowLevelDecoderConfigs config) = 0;
  virtual int open() = 0;
  virtual int close() = 0;
  virtual bool isOpened() = 0;
  virtual int flush() = 0;
  // Null asks the decoder to drain. 0 taken; RK_ERROR_GENERAL_TRY_AGAIN take
  // frames first; RK_ERROR_GENERAL_EOF the decoder is at its end;
  // RK_ERROR_DECODE_SEND_PACKET_FAILED refused.
  virtual int sendOnePacket(RkPacket* packet) = 0;
  // 0 with a frame in *out (a frame still held there is released first);
  // RK_ERROR_GENERAL_TRY_AGAIN more input needed; RK_ERROR_GENERAL_EOF drained;
  // RK_ERROR_DECODE_RECEIVE_FRAME_FAILED failure.
  virtual int receiveOneFrame(RkFrame** out) = 0;
  virtual int setMediaCodecSurface(void* surface, int type) = 0;
  virtual int renderFrame(RkFrame* frame, bool render) = 0;
  virtual int optionalOperation(int operation) = 0;
};

// A new decoder of the type (1 FFmpeg audio, 101 FFmpeg video, 105 DXVA2,
// 106 Direct3D 11), owned by the caller; null for any other type.
IRkDecoder* createLowLevelDecoder(int decoderType);
