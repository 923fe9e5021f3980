/*
 * Turns an API state number into its printable name; the range check keeps other values from
 * indexing outside the table.
 */
#include "media/core/player/RkPlayerApiState.h"

const char* getRkPlayerApiStateName(int32_t state) {
  static const char* const kNames[] = {"IDLE",   "INITIALIZED", "PREPARING", "PREPARED", "PLAYING",
                                       "PAUSED", "COMPLETED",   "STOPPING",  "STOPPED",  "END"};
  if (state < RK_PLAYER_API_STATE_IDLE || state > RK_PLAYER_API_STATE_END) return "UNKNOWN";
  return kNames[state];
}
