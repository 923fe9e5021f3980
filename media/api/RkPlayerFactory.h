// The process-wide maker of SDK players (RkGetPlayerFactory).
#pragma once

#include "media/api/IRkPlayerFactory.h"

class RkPlayerFactory final : public IRkPlayerFactory {
 public:
  // Null for now: the SDK player is not part of the library yet.
  IRkPlayer* CreatePlayer() override;
};
