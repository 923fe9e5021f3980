#include "apps/player/host/PlayerLogCallback.h"

#include <string>

#include "base/processlog/ProcessLog.h"
#include "support/TextConv.h"

namespace player_host {

// Whatever the SDK's level, the line is kept at information level; the line
// is the message, never a format.
void PlayerLogCallback::DoLogW(RkPlayerLogLevel, const char16_t* line) {
  if (!line) return;
  std::string text = support::utf16ToUtf8(line);
  // The process log ends each line itself.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  writeProcessLog(2, __FILE__, __LINE__, "PlayerLogCallback::DoLogW", "Lorvex", "%s", LogArg::fromString(text.c_str()));
}

}  // namespace player_host
