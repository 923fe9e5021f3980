/*
 * Forwards the stubs' creation and destruction of players and init configurations to the core's
 * exported functions, through one stateless shared object.
 */
#include "media/core/player/RkCoreExports.h"
#include "media/multiprocess/IRkStubCore.h"

namespace {

class RkCoreExportsForStubs final : public IRkStubCore {
 public:
  IRkWindowsPlayer* CreatePlayer() override { return CreateRkWindowsPlayer(); }
  void DestroyPlayer(IRkWindowsPlayer** player) override { DestroyRkWindowsPlayer(player); }
  // Without the leading :: the name would find this method and call itself forever.
  IRkWindowsPlayerInitConfig* CreateInitConfig() override { return ::CreateInitConfig(); }
  void DestroyInitConfig(IRkWindowsPlayerInitConfig** config) override { ::DestroyInitConfig(config); }
};

}  // namespace

IRkStubCore& rkCoreExportsForStubs() {
  static RkCoreExportsForStubs core;
  return core;
}
