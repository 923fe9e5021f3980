// The object an info event may carry (IRkPlayerAdapterListener::OnInfo):
// lent for the call, AddRef to keep it.
#pragma once

#include <cstdint>

#include "media/api/IRkRoot.h"

class IRkPlayerMsgParams : public IRkRoot {
 public:
  // The SDK info id the object belongs to.
  virtual int32_t GetMsgType() = 0;
};

// The result of an asynchronous switch, select or deselect call.
class IRkPlayerAsyncCallMsgParams : public IRkPlayerMsgParams {
 public:
  virtual int32_t GetErrorType() = 0;
  virtual int32_t GetErrorCode() = 0;
  virtual int64_t GetOpaque() = 0;
};

// A private HLS tag of the playlist (info 501).
class IRkPlayerPrivateHlsTagMsgParams : public IRkPlayerMsgParams {
 public:
  // Never null.
  virtual const char16_t* GetHlsTag() = 0;
};
