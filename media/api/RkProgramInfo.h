// The SDK's program object, filled once at creation. It lives in the SDK's
// namespace because the core's program record, which the same programs link,
// carries the same name.
#pragma once

#include <string>

#include "media/api/IRkProgramInfo.h"
#include "media/api/RkRoot.h"

namespace rk_lorvex {

class RkProgramInfo final : public RkRoot<IRkProgramInfo> {
 public:
  RkProgramInfo(bool active, int32_t programId, int64_t bandwidth, std::u16string url, std::u16string resolution)
      : m_active(active),
        m_programId(programId),
        m_bandwidth(bandwidth),
        m_url(std::move(url)),
        m_resolution(std::move(resolution)) {}
  bool IsActive() override { return m_active; }
  int32_t GetProgramId() override { return m_programId; }
  int64_t GetBandwidth() override { return m_bandwidth; }
  const char16_t* GetResolution() override { return m_resolution.c_str(); }
  const char16_t* GetUrl() override { return m_url.c_str(); }

 private:
  const bool m_active;
  const int32_t m_programId;
  const int64_t m_bandwidth;
  const std::u16string m_url;
  const std::u16string m_resolution;
};

}  // namespace rk_lorvex
