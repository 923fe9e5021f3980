// The process-wide maker of SDK players (RkGetPlayerFactory).
#pragma once

#include "media/api/IRkPlayerFactory.h"

class RkPlayerFactory final : public IRkPlayerFactory {
 public:
  // Null when the player or one of its parts cannot be made.
  IRkPlayer* CreatePlayer() override;
};
