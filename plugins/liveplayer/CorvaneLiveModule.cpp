/*
 * Picks which kind of instance an embed element gets and leaves the making to the factory. The
 * overload with attributes walks them in order and lets the first "embed-type" decide; where it
 * returns null, the choice falls to the plain overload, which makes a player.
 */
#include "plugins/liveplayer/CorvaneLiveModule.h"

#include <cstring>
#include <utility>

#include "plugins/liveplayer/DebugLog.h"

namespace liveplayer {

namespace {

constexpr const char* kEmbedTypeAttribute = "embed-type";
constexpr const char* kEmbedTypePlayer = "liveplayer";
constexpr const char* kEmbedTypePusher = "livepusher";

}  // namespace

CorvaneLiveModule::CorvaneLiveModule(std::unique_ptr<LiveInstanceFactory> factory) : factory_(std::move(factory)) {}

pp::Instance* CorvaneLiveModule::CreateInstance(PP_Instance instance) {
  debugLog("create live player instance 0x%x ", static_cast<unsigned>(instance));
  return factory_ ? factory_->createPlayer(instance) : nullptr;
}

pp::Instance* CorvaneLiveModule::CreateInstance(PP_Instance instance, uint32_t argc, const char* argn[],
                                                const char* argv[]) {
  for (uint32_t i = 0; i < argc; ++i) {
    // Null names are skipped before strcmp could read them. With "embed-type" given twice, as
    // "other" and then "livepusher", the loop ends at "other" and returns null.
    if (!argn[i] || std::strcmp(argn[i], kEmbedTypeAttribute) != 0) continue;
    const char* value = argv[i];
    if (!value || !factory_) return nullptr;
    if (std::strcmp(value, kEmbedTypePlayer) == 0) {
      debugLog("create CorvaneLivePlayerInstance instance ");
      return factory_->createPlayer(instance);
    }
    if (std::strcmp(value, kEmbedTypePusher) == 0) {
      debugLog("create CorvaneLivePusherInstance instance ");
      return factory_->createPusher(instance);
    }
    return nullptr;
  }
  return nullptr;
}

}  // namespace liveplayer
