// What a track's decoders need to know about the protection of its packets:
// the DRM kind, whether the platform decoder must decode them, the crypto
// objects handed to that decoder, and the per-packet decryption. It travels
// with the codec parameters (shared), so a decoder sees a change of manager as
// a change of parameters.
//
// This build knows no DRM system: the manager describes clear media (or the
// kind a source declares, without keys) and its decryption hands back an
// independent copy of the packet, so callers treat every manager alike.
#pragma once

#include <cstdint>

struct RkPacket;

class RkDrmManager {
 public:
  // Lets a manager that blocks (licence requests, key look-ups) give up when
  // its owner stops. The track demuxer answers it with its demuxer interrupt
  // callback.
  class InterruptCallback {
   public:
    virtual ~InterruptCallback() = default;
    // True when blocking work must be abandoned now.
    virtual bool isInterrupted() = 0;
  };

  // The crypto objects of the platform decoders, one per track kind; either
  // may be null.
  struct CryptoInfo {
    void* videoCrypto = nullptr;
    void* audioCrypto = nullptr;
  };

  // `drmType` 0 is clear media. `interruptCallback` is not owned; may be null.
  explicit RkDrmManager(int32_t drmType = 0, InterruptCallback* interruptCallback = nullptr);
  virtual ~RkDrmManager() = default;
  RkDrmManager(const RkDrmManager&) = delete;
  RkDrmManager& operator=(const RkDrmManager&) = delete;

  virtual int32_t getDrmType() const;
  // 1 when the packets must go to the platform's native decoder (it holds the
  // keys); 0 lets any decoder take them.
  virtual int32_t getNativeDecodeAnswer() const;
  // The crypto objects, or null when the manager has none.
  virtual const CryptoInfo* getCryptoInfo() const;
  // Decrypts `in` into a new packet in `*out`, which the caller releases with
  // rkPacketFree. 0, or an error code with `*out` null
  // (RK_ERROR_GENERAL_INVALID_ARG for a null argument,
  // RK_ERROR_GENERAL_NO_MEMORY when memory runs out,
  // RK_ERROR_GENERAL_USER_INTERRUPT when interrupted).
  virtual int32_t decrypt(const RkPacket* in, RkPacket** out);

  // True when the owner asks blocking work to stop (false without a callback).
  bool isInterrupted() const;

 private:
  int32_t m_drmType;
  InterruptCallback* m_interruptCallback;
};
