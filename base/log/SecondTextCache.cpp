#include "base/log/SecondTextCache.h"

namespace halden::hlog {

const char* SecondTextCache::get(int64_t sec, Make make, size_t& len) {
  // The zone is read as the C library keeps it: tzset (a changed TZ) sets
  // new names and offset, and a text made under the old zone is stale.
  if (!valid_ || sec != sec_ || zone_ != timezone || names_[0] != tzname[0] || names_[1] != tzname[1]) {
    valid_ = false;
    const time_t t = static_cast<time_t>(sec);
    tm local{};
    if (!localtime_r(&t, &local)) return nullptr;
    const int n = make(local, text_, sizeof text_);
    if (n < 0 || static_cast<size_t>(n) >= sizeof text_) return nullptr;
    // Read after localtime_r, which loads the zone on its first use.
    sec_ = sec;
    zone_ = timezone;
    names_[0] = tzname[0];
    names_[1] = tzname[1];
    len_ = static_cast<size_t>(n);
    valid_ = true;
  }
  len = len_;
  return text_;
}

}  // namespace halden::hlog
