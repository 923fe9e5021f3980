/*
 * Gives hosts a C boundary for making and destroying the core's objects, so both allocation and
 * deletion happen inside this library. Creation answers exhausted memory with null instead of an
 * exception. A player also has to pass Init before it is handed out, and one that does not is
 * deleted on the spot. Media-library set-up has its own mutex and flag, and none of the create
 * functions here starts it.
 */
#include "media/core/player/RkCoreExports.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <mutex>
#include <new>

#include "media/core/player/RkWindowsCapabilityHelper.h"
#include "media/core/player/RkWindowsPlayer.h"
#include "media/core/player/RkWindowsPlayerInitConfig.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkFlowRecorderRegistry.h"

namespace {

constexpr const char* kExportTag = "RkPlayerCore.dllexport";

std::mutex& sdkSetUpGuard() {
  static std::mutex guard;
  return guard;
}

// Read and written only under sdkSetUpGuard. Nothing sets it back, so InitSDK after UnInitSDK does
// not repeat the set-up.
bool g_sdkInitialised = false;

// Allocation that fails with null, also when a member's allocation throws:
// no exception may cross the C boundary.
template <class T>
T* newOrNull() {
  try {
    // If a constructor throws here, the language frees the object's storage before the catch runs,
    // so returning null leaks nothing.
    return new (std::nothrow) T();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

extern "C" {

bool InitSDK() {
  std::lock_guard<std::mutex> lock(sdkSetUpGuard());
  if (!g_sdkInitialised) {
    // Formats, codecs and filters register themselves in this FFmpeg.
    avformat_network_init();
    av_log_set_callback(&rkFFmpegLogCallbackDelegate);
    av_log_set_level(AV_LOG_VERBOSE);
    rkRegisterDefaultFlowRecorders();
    // Set last and still under the lock: a second thread in InitSDK waits and returns only once
    // the set-up is complete.
    g_sdkInitialised = true;
  }
  return true;
}

void UnInitSDK() {}

IRkWindowsPlayer* CreateRkWindowsPlayer() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kExportTag, "Create IRkWindowsPlayer");
  auto* player = newOrNull<RkWindowsPlayer>();
  if (!player) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kExportTag, "new RkWindowsPlayer failed, return nullptr");
    return nullptr;
  }
  bool initialised = false;
  try {
    initialised = player->Init();
  } catch (const std::bad_alloc&) {
    initialised = false;  // no exception may cross the C boundary
  }
  if (!initialised) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kExportTag, "RkWindowsPlayer Init failed, return nullptr");
    // The destructor must therefore cope with a player whose Init stopped partway.
    delete player;
    return nullptr;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kExportTag, "Create IRkWindowsPlayer successful : %p", static_cast<void*>(player));
  return player;
}

void DestroyRkWindowsPlayer(IRkWindowsPlayer** player) {
  if (!player || !*player) return;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kExportTag, "Destroy IRkWindowsPlayer : %p", static_cast<void*>(*player));
  delete *player;
  *player = nullptr;
}

IRkWindowsPlayerInitConfig* CreateInitConfig() { return newOrNull<RkWindowsPlayerInitConfig>(); }

void DestroyInitConfig(IRkWindowsPlayerInitConfig** config) {
  if (!config || !*config) return;
  delete *config;
  *config = nullptr;
}

IRkWindowsCapabilityHelper* CreateCapabilityHelper() { return newOrNull<RkWindowsCapabilityHelper>(); }

void DestroyCapabilityHelper(IRkWindowsCapabilityHelper** helper) {
  if (!helper || !*helper) return;
  delete *helper;
  *helper = nullptr;
}

}  // extern "C"
