// Reports a low-level decoder may send to its owner (the decoder thread).
// The decoders of this platform report nothing through it.
#pragma once

class IRkDecoderCallback {
 public:
  virtual ~IRkDecoderCallback() = default;
};
