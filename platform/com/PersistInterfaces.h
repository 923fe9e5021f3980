// Persistence an embedded object may offer: its class (IPersist) and
// starting fresh or from a stream (IPersistStreamInit). Streams stay opaque.
#pragma once

#include "platform/com/OleInterfaces.h"
#include "platform/com/Unknown.h"

namespace platform::com {

class IStream;

inline constexpr IID IID_IPersist{0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersistStreamInit{
    0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};

class IPersist : public IUnknown {
 public:
  virtual HRESULT GetClassID(GUID* clsid) = 0;

 protected:
  ~IPersist() = default;
};

class IPersistStreamInit : public IPersist {
 public:
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
  virtual HRESULT GetSizeMax(uint64_t* size) = 0;
  virtual HRESULT InitNew() = 0;

 protected:
  ~IPersistStreamInit() = default;
};

}  // namespace platform::com
