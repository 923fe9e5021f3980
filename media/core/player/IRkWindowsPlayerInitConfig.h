// The init configuration as a host sees it (CreateInitConfig): typed values
// and lists addressed by public key ids. The slot order is ABI: hosts and the
// remote player proxy, which copies a configuration key by key through the
// key-list getters and the by-key getters, call these slots by position; the
// destructor is the last slot.
//
// An unmapped public key makes a setter return false without a log line and a
// getter return 0, 0, false, 0.0, an empty string or leave its output alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IRkWindowsPlayerInitConfig {
 public:
  // Every key back to its default, every key list emptied.
  virtual void clear() = 0;
  virtual void dump() = 0;

  virtual bool addQueueInt(int32_t key, int32_t value) = 0;
  virtual bool getQueueInt(int32_t key, std::vector<int32_t>& out) = 0;
  // The public keys of the successful calls of the matching setter, in call
  // order, duplicates kept.
  virtual std::vector<int32_t> getAllQueueInt() = 0;
  virtual bool addQueueString(int32_t key, const std::string& value) = 0;
  virtual bool getQueueString(int32_t key, std::vector<std::string>& out) = 0;
  virtual std::vector<int32_t> getAllQueueString() = 0;
  virtual bool setInt(int32_t key, int32_t value) = 0;
  virtual int32_t getInt(int32_t key) = 0;
  virtual std::vector<int32_t> getAllInt() = 0;
  virtual bool setLong(int32_t key, int64_t value) = 0;
  virtual int64_t getLong(int32_t key) = 0;
  virtual std::vector<int32_t> getAllLong() = 0;
  virtual bool setBool(int32_t key, bool value) = 0;
  virtual bool getBool(int32_t key) = 0;
  virtual std::vector<int32_t> getAllBool() = 0;
  virtual bool setFloat(int32_t key, float value) = 0;
  virtual float getFloat(int32_t key) = 0;
  virtual std::vector<int32_t> getAllFloat() = 0;
  virtual bool setString(int32_t key, const std::string& value) = 0;
  virtual std::string getString(int32_t key) = 0;
  virtual std::vector<int32_t> getAllString() = 0;

  virtual ~IRkWindowsPlayerInitConfig() = default;
};
