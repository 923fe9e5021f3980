// The download-proxy library's data request as a loader sees it: scripted
// length, offset and text, and a record of every answer it is handed.
#pragma once

#include <string>
#include <vector>

#include "media/api/IRkDLProxyFactory.h"

namespace rk_lorvex::testing {

class FakeLoaderRequest final : public rkdlproxy::IRkProxyLoaderRequest {
 public:
  FakeLoaderRequest(int32_t length, int64_t offset, const char16_t* text)
      : length(length), offset(offset), text(text) {}

  int32_t GetRequestedLength() override { return length; }
  void RespondWithData(const uint8_t* data, int32_t size) override {
    responses.emplace_back(reinterpret_cast<const char*>(data), data ? static_cast<size_t>(size) : 0);
  }
  int64_t GetRequestedOffset() override { return offset; }
  const char16_t* GetRequestText() override { return text; }

  int32_t length;
  int64_t offset;
  const char16_t* text;
  std::vector<std::string> responses;  // the bytes of each answer
};

}  // namespace rk_lorvex::testing
