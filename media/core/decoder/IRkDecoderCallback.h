// Reports a low-level decoder may send to its owner (the decoder thread).
// The decoders of this platform report nothing through it, so every report
// does nothing unless the owner cares.
#pragma once

#include <string>

class IRkDecoderCallback {
 public:
  virtual ~IRkDecoderCallback() = default;
  virtual void onMediaCodecReady(std::string /*info*/) {}
  virtual void onMediaCodecException(std::string /*info*/) {}
  virtual void onMediaDrmInfo(int /*info*/) {}
};
