// The message parameter objects the adapter hands with its infos.
#pragma once

#include <string>

#include "media/api/IRkPlayerMsgParams.h"
#include "media/api/RkRoot.h"

// The values are fixed at construction and the fields are const, so the getters give the same
// answers for as long as the object lives.
class RkPlayerAsyncCallMsgParams final : public RkRoot<IRkPlayerAsyncCallMsgParams> {
 public:
  // Three of the four arguments are int32_t, so a call that swaps error type, error code or
  // message type still compiles.
  RkPlayerAsyncCallMsgParams(int32_t errorType, int32_t errorCode, int64_t opaque, int32_t msgType)
      : m_errorType(errorType), m_errorCode(errorCode), m_opaque(opaque), m_msgType(msgType) {}
  int32_t GetMsgType() override { return m_msgType; }
  int32_t GetErrorType() override { return m_errorType; }
  int32_t GetErrorCode() override { return m_errorCode; }
  int64_t GetOpaque() override { return m_opaque; }

 private:
  const int32_t m_errorType;
  const int32_t m_errorCode;
  const int64_t m_opaque;
  const int32_t m_msgType;
};

class RkPlayerPrivateHlsTagMsgParams final : public RkRoot<IRkPlayerPrivateHlsTagMsgParams> {
 public:
  explicit RkPlayerPrivateHlsTagMsgParams(std::u16string tag) : m_tag(std::move(tag)) {}
  int32_t GetMsgType() override { return 501; }
  // Points into m_tag: the text lives no longer than this object, so a caller that needs it later
  // must copy it.
  const char16_t* GetHlsTag() override { return m_tag.c_str(); }

 private:
  const std::u16string m_tag;
};
