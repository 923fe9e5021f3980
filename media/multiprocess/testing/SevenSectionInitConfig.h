// A host's init configuration with keys in all seven sections that cross to
// the child: queued integers 7 = {1, 2, 3}, queued strings 8 = {"hi", ""},
// integers 9 and 19 = -5, long 10 = 2^33, boolean 11 = true, float 12 = 1.5,
// string 13 = "ab". Setters change nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/core/player/IRkWindowsPlayerInitConfig.h"

namespace rkmultiprocess::testing {

// The getAll methods list the keys, and the value getters ignore the key they are given, so a
// reader has to start from the lists to see the intended pairs.
class SevenSectionInitConfig : public IRkWindowsPlayerInitConfig {
 public:
  void clear() override {}
  void dump() override {}
  bool addQueueInt(int32_t, int32_t) override { return false; }
  // The assignment replaces what `out` held; the comma operator then makes true the return value.
  bool getQueueInt(int32_t, std::vector<int32_t>& out) override { return out = {1, 2, 3}, true; }
  std::vector<int32_t> getAllQueueInt() override { return {7}; }
  bool addQueueString(int32_t, const std::string&) override { return false; }
  bool getQueueString(int32_t, std::vector<std::string>& out) override { return out = {"hi", ""}, true; }
  std::vector<int32_t> getAllQueueString() override { return {8}; }
  bool setInt(int32_t, int32_t) override { return false; }
  int32_t getInt(int32_t) override { return -5; }
  // Two keys share the value -5, so this section has two entries where the others have one key.
  std::vector<int32_t> getAllInt() override { return {9, 19}; }
  bool setLong(int32_t, int64_t) override { return false; }
  // 8589934592 doesn't fit in 32 bits, and cutting it to 32 would leave 0. The int64_t is needed
  // because shifting a 32-bit int by 33 is undefined.
  int64_t getLong(int32_t) override { return int64_t{1} << 33; }
  std::vector<int32_t> getAllLong() override { return {10}; }
  bool setBool(int32_t, bool) override { return false; }
  bool getBool(int32_t) override { return true; }
  std::vector<int32_t> getAllBool() override { return {11}; }
  bool setFloat(int32_t, float) override { return false; }
  // 1.5 is exact in binary, so it can be compared for equality after the crossing.
  float getFloat(int32_t) override { return 1.5f; }
  std::vector<int32_t> getAllFloat() override { return {12}; }
  bool setString(int32_t, const std::string&) override { return false; }
  std::string getString(int32_t) override { return "ab"; }
  std::vector<int32_t> getAllString() override { return {13}; }
};

}  // namespace rkmultiprocess::testing
