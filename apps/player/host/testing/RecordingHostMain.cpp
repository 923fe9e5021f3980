// The player host program over the recording SDK and the fake image
// service: what the SDK is asked goes to standard output, one line per call
// ("sdk: P1 Start [main]"), with the thread that asked ("main" is the UI
// thread). For tests that drive the host through the messenger stand-in.
#include <memory>

#include "apps/player/host/PlayerHostMain.h"
#include "apps/player/host/testing/FakeImageService.h"
#include "apps/player/host/testing/RecordingSdk.h"

int main(int argc, char** argv) {
  static player_host::testing::RecordingSdk sdk;
  sdk.journal.printLines(true);
  player_host::PlayerHostParts parts;
  parts.sdk = sdk.entry();
  parts.makeImageService = [] { return std::make_unique<player_host::testing::FakeImageService>(); };
  return player_host::playerHostMain(argc, argv, parts);
}
