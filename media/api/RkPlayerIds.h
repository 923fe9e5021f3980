// The process-wide counters of player ids and play ids: each starts at 1000
// and hands out every number once, whatever thread asks.
#pragma once

#include <cstdint>

namespace rk_lorvex {

int32_t rkNextPlayerId();
int32_t rkNextPlayId();

}  // namespace rk_lorvex
