/*
 * Reads the wall clock once and splits that single reading into local calendar fields and
 * milliseconds, so both belong to the same instant.
 */
#include "plugins/liveplayer/LocalTime.h"

#include <ctime>

namespace liveplayer {

LocalTime localTimeNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  ::localtime_r(&now.tv_sec, &parts);
  LocalTime t;
  // tm_year counts from 1900 and tm_mon from 0: 100 and 0 become 2000 and 1.
  t.year = static_cast<unsigned>(parts.tm_year + 1900);
  t.month = static_cast<unsigned>(parts.tm_mon + 1);
  t.day = static_cast<unsigned>(parts.tm_mday);
  t.hour = static_cast<unsigned>(parts.tm_hour);
  t.minute = static_cast<unsigned>(parts.tm_min);
  t.second = static_cast<unsigned>(parts.tm_sec);
  t.millisecond = static_cast<unsigned>(now.tv_nsec / 1000000);
  return t;
}

}  // namespace liveplayer
