// Text made from the local time of one calendar second, made again only when
// the second or the time zone changes. Log records come many to the second,
// and breaking a time into local fields (under the C library's zone lock) and
// printing them cost more than the rest of a record's header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace halden::hlog {

class SecondTextCache {
 public:
  // Writes the text of `local` into `out` (at most `size` - 1 characters and
  // a NUL); returns its length, or -1 when it cannot be made.
  using Make = int (*)(const tm& local, char* out, size_t size);
  static constexpr size_t kMaxText = 96;

  // The text of calendar second `sec`, or null when `make` failed; its length
  // goes to `len`.
  const char* get(int64_t sec, Make make, size_t& len);

 private:
  bool valid_ = false;
  int64_t sec_ = 0;
  long zone_ = 0;
  const char* names_[2] = {nullptr, nullptr};
  char text_[kMaxText] = {};
  size_t len_ = 0;
};

}  // namespace halden::hlog
