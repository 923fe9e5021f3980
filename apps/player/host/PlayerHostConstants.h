// The values by which the player host names components outside it. They
// live here, in one place, so that a deployment changes them together.
#pragma once

#include <cstdint>

namespace player_host {

// The multi-process library's child program, named in the run-mode record.
// The host runs its players in this process (run mode 0), so the child is
// never started; the name only has to be a valid program of ours.
inline constexpr const char16_t* kChildProgram = u"mp_child";
// The platform number the SDK and its download proxy are set up with.
inline constexpr int32_t kPlatformNumber = 4920204;
// The download proxy's configuration text: a quoted key, a colon and a quoted value.
inline constexpr const char16_t* kDownloadProxyConfig = u"\"key\":\"value\"";

// What the host tells the SDK about itself.
inline constexpr const char16_t* kAppName = u"Lorvex";
inline constexpr const char16_t* kAppVersion = u"1.0.0.3";
inline constexpr const char16_t* kAppBuildVersion = u"1";

}  // namespace player_host
