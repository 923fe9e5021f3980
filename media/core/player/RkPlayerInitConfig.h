// A player's init configuration as the core reads it: a fixed set of keys
// (RkPlayerInitConfigKeys.h), each in exactly one of eight typed maps, with a
// default and, for numbers, an allowed range. Setters never add keys: a key
// missing from the setter's map, or a value outside the key's range, is
// refused with a warning and changes nothing. Getters never fail: a key
// missing from the getter's map gives -1, -1, false, -1.0, an empty string,
// a null object or an emptied list with false.
//
// There is no lock: one thread fills or reads a configuration at a time, and
// the core player works on its own copy.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class RkPlayerInitConfig {
 public:
  RkPlayerInitConfig();

  // Empties all eight maps and puts every key back with its default.
  void resetToDefaults();

  bool getQueueInt(int32_t key, std::vector<int32_t>& out) const;
  bool getQueueString(int32_t key, std::vector<std::string>& out) const;
  int32_t getInt(int32_t key) const;
  int64_t getLong(int32_t key) const;
  bool getBool(int32_t key) const;
  float getFloat(int32_t key) const;
  std::string getString(int32_t key) const;
  std::shared_ptr<void> getObject(int32_t key) const;

  // Setters by core key; the objects have none.
  bool addQueueInt(int32_t key, int32_t value);
  bool addQueueString(int32_t key, const std::string& value);
  bool setInt(int32_t key, int32_t value);
  bool setLong(int32_t key, int64_t value);
  bool setBool(int32_t key, bool value);
  bool setFloat(int32_t key, float value);  // a NaN is outside every range
  bool setString(int32_t key, const std::string& value);

  // Logs the named keys in their table order as one info line under the tag
  // "RkPlayerInitConfig", then one line per list entry.
  void dump() const;

 private:
  template <class T>
  struct Ranged {
    T value;
    T min;
    T max;
  };

  std::map<int32_t, std::vector<int32_t>> m_queueInts;
  std::map<int32_t, std::vector<std::string>> m_queueStrings;
  std::map<int32_t, Ranged<int32_t>> m_ints;
  std::map<int32_t, Ranged<int64_t>> m_longs;
  std::map<int32_t, bool> m_bools;
  std::map<int32_t, Ranged<float>> m_floats;
  std::map<int32_t, std::string> m_strings;
  std::map<int32_t, std::shared_ptr<void>> m_objects;
};
