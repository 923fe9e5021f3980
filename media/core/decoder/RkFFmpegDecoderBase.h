// What the FFmpeg-backed decoders (software audio and video, and the two
// hardware video decoders) share: the configuration with its codec-parameter
// clone, the codec context, and the send / receive / flush / close steps
// with their result mapping. Each subclass opens in its own way.
#pragma once

#include <string>

#include "media/core/decoder/IRkDecoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class RkFFmpegDecoderBase : public IRkDecoder {
 public:
  ~RkFFmpegDecoderBase() override;

  void setDecoderCallback(IRkDecoderCallback* callback) override;
  int setParameter(int key, RkDecoderParameterValue value) override;
  int getParameter(int key, RkDecoderParameterValue* out) override;
  int configure(RkLowLevelDecoderConfigs config) override;
  int close() override;
  bool isOpened() override;
  int flush() override;
  int sendOnePacket(RkPacket* packet) override;
  int receiveOneFrame(RkFrame** out) override;
  int setMediaCodecSurface(void* surface, int type) override;
  int renderFrame(RkFrame* frame, bool render) override;
  int optionalOperation(int operation) override;

  // The configuration as stored (its codec parameters are the decoder's own
  // clone, null before the first configure).
  const RkLowLevelDecoderConfigs& configuration() const { return config_; }
  // The open codec context, null while closed (tests read its settings).
  AVCodecContext* codecContext() const { return context_; }

 protected:
  // `tag` is the class name, the log tag; `video` picks the message texts.
  RkFFmpegDecoderBase(const char* tag, bool video);

  // Hands one packet (null: drain) to FFmpeg; the hardware decoders add
  // their retry. Returns FFmpeg's result.
  virtual int sendToCodec(AVPacket* packet);
  // Takes one frame from FFmpeg; returns FFmpeg's result.
  virtual int receiveFromCodec(AVFrame* frame);
  // Finishes a wrapped frame (rotation, hardware planes and device).
  virtual void finishFrame(RkFrame* frame, const AVFrame* source);

  // Steps 1-5 of every open: state checks done by the caller; allocates the
  // context and fills it from the codec parameters. 0 or the open error.
  int createContext();
  // Last steps of every open: finds the decoder and opens it with the
  // option dictionary (video decoders pass "enable_hevc_optimization").
  // Frees the context on failure. 0 or RK_ERROR_DECODE_OPEN_CODEC_FAILED.
  int openCodec(bool withVideoOptions);
  void freeContext();
  // Common checks of open: 0, RK_ERROR_GENERAL_INVALID_STATE when open,
  // RK_ERROR_DECODE_CODECPAR_EMPTY without parameters (with their messages).
  int checkCanOpen();

  const char* tag_;
  bool video_;
  RkLowLevelDecoderConfigs config_;
  AVCodecContext* context_ = nullptr;
};
