// The short English texts the player host sends to the messenger with SDK info
// and error events, as the messenger expects them word for word.
#pragma once

#include <cstdint>
#include <span>

namespace player {

struct PlayerEventText {
  int32_t type;
  const char16_t* text;
};

// Every info type with its text, in ascending type order.
std::span<const PlayerEventText> playerInfoTexts();
// Every error type with its text, in ascending type order.
std::span<const PlayerEventText> playerErrorTexts();

// The text of an info type; "Unknow Player Msg" for a type not in the table.
const char16_t* playerInfoText(int32_t infoType);
// The text of an error type; "Unknow Error" for a type not in the table.
const char16_t* playerErrorText(int32_t errorType);

}  // namespace player
