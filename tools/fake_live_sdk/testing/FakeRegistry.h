// The fake's live objects and the threads that raise events and frames on
// them.
#pragma once

#include <json/json.h>

#include <memory>
#include <string>

#include "tools/fake_live_sdk/testing/FakeObjects.h"

namespace fake_live_sdk {

std::shared_ptr<FakePlayer> addPlayer();
std::shared_ptr<FakePusher> addPusher();
// Stops and joins the object's threads, then forgets it. The name of an
// unknown object is empty.
std::string removePlayer(IHnLivePlayer* player);
std::string removePusher(IHnLivePusher* pusher);
Json::Value objectNames();

// The "raise", "waitGate", "openGate" and "join" commands (FakeLiveSdkControl.h).
Json::Value raise(const Json::Value& command);
Json::Value waitGate();
Json::Value openGate();
Json::Value joinAll();

}  // namespace fake_live_sdk
