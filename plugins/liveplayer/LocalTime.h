// A local date and time with milliseconds, as the adapter log writes it.
#pragma once

#include <functional>

namespace liveplayer {

struct LocalTime {
  unsigned year = 0;
  unsigned month = 0;
  unsigned day = 0;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  unsigned millisecond = 0;
};

using LocalTimeSource = std::function<LocalTime()>;

// The system's local time now.
LocalTime localTimeNow();

}  // namespace liveplayer
