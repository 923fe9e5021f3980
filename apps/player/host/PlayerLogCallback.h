// The SDK's log sink in the player host: every SDK line becomes one
// information line of the process log with the tag "Lorvex".
#pragma once

#include "media/common/RkLog.h"

namespace player_host {

class PlayerLogCallback : public IRkLogCallback {
 public:
  void DoLogW(RkPlayerLogLevel level, const char16_t* line) override;
};

}  // namespace player_host
