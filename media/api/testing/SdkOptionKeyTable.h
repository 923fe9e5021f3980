// The SDK's option keys below 1000 and the core init-configuration key each
// one reaches, written out key by key as the SDK documents them (keys not
// listed have no effect), for the tests of the table and of the adapter.
#pragma once

#include <map>

namespace rk_lorvex::testing {

inline std::map<int, int> sdkOptionKeyTable() {
  std::map<int, int> keys;
  auto same = [&keys](int first, int last) {
    for (int key = first; key <= last; ++key) keys[key] = key;
  };
  same(100, 115);
  same(117, 125);
  keys[126] = 127;
  same(200, 203);
  keys[204] = 214;
  keys[205] = 207;
  keys[206] = 208;
  keys[216] = 216;
  same(300, 303);
  same(310, 313);
  same(400, 401);
  same(404, 408);
  same(410, 412);
  keys[415] = 415;
  keys[417] = 417;
  return keys;
}

}  // namespace rk_lorvex::testing
