// An init configuration that records every setter call as one line of text
// ("setInt(310,3)"), for the tests of the adapter's option mapping.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "media/core/player/IRkWindowsPlayerInitConfig.h"

namespace rk_lorvex::testing {

// Each setter formats its name, key and value into one line and appends it to m_calls under
// m_lock. No value is stored by key, so the getters give fixed empty, zero or false answers even
// for a key that was just set. A test therefore checks the outcome through calls(), in the order
// the setters ran.
class RecordingInitConfig final : public IRkWindowsPlayerInitConfig {
 public:
  std::vector<std::string> calls() const {
    std::lock_guard lock(m_lock);
    return m_calls;
  }
  // Empties the journal without leaving a line, whereas clear() is itself recorded and keeps the
  // earlier lines.
  void clearCalls() {
    std::lock_guard lock(m_lock);
    m_calls.clear();
  }

  void clear() override { record("clear()"); }
  void dump() override {}
  bool addQueueInt(int32_t key, int32_t value) override {
    return record(call("addQueueInt", key, std::to_string(value)));
  }
  // Reports failure and leaves the caller's vector untouched.
  bool getQueueInt(int32_t, std::vector<int32_t>&) override { return false; }
  std::vector<int32_t> getAllQueueInt() override { return {}; }
  bool addQueueString(int32_t key, const std::string& value) override {
    // The quotes make an empty value visible, as in "addQueueString(7,'')"; quotes inside the
    // value are not escaped.
    return record(call("addQueueString", key, "'" + value + "'"));
  }
  bool getQueueString(int32_t, std::vector<std::string>&) override { return false; }
  std::vector<int32_t> getAllQueueString() override { return {}; }
  bool setInt(int32_t key, int32_t value) override { return record(call("setInt", key, std::to_string(value))); }
  int32_t getInt(int32_t) override { return 0; }
  std::vector<int32_t> getAllInt() override { return {}; }
  bool setLong(int32_t key, int64_t value) override { return record(call("setLong", key, std::to_string(value))); }
  int64_t getLong(int32_t) override { return 0; }
  std::vector<int32_t> getAllLong() override { return {}; }
  bool setBool(int32_t key, bool value) override { return record(call("setBool", key, value ? "true" : "false")); }
  bool getBool(int32_t) override { return false; }
  std::vector<int32_t> getAllBool() override { return {}; }
  bool setFloat(int32_t key, float value) override {
    // Written with six decimals: key 7 with 0.5 gives "setFloat(7,0.500000)".
    return record(call("setFloat", key, std::to_string(static_cast<double>(value))));
  }
  float getFloat(int32_t) override { return 0; }
  std::vector<int32_t> getAllFloat() override { return {}; }
  bool setString(int32_t key, const std::string& value) override {
    return record(call("setString", key, "'" + value + "'"));
  }
  std::string getString(int32_t) override { return {}; }
  std::vector<int32_t> getAllString() override { return {}; }

 private:
  static std::string call(const char* name, int32_t key, const std::string& value) {
    return std::string(name) + "(" + std::to_string(key) + "," + value + ")";
  }
  bool record(const std::string& text) {
    std::lock_guard lock(m_lock);
    m_calls.push_back(text);
    // Every recorded setter thus reports success, whatever the key or value.
    return true;
  }

  mutable std::mutex m_lock;
  std::vector<std::string> m_calls;
};

}  // namespace rk_lorvex::testing
