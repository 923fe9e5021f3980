// A plug-in event map that remembers what was put into it, in the order it
// was put, with each value's type: a real map underneath answers the reads.
// The player's part creators hand these out in the player tests, so a
// recording plug-in sees the puts that the map's own key order hides.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "media/api/IRkMap.h"
#include "media/api/RkMap.h"
#include "media/api/RkRoot.h"

namespace rk_lorvex::testing {

// Every setter does two things: it appends a line to m_puts under m_lock, then passes the same key
// and value to m_map and returns that map's result. The reads, Remove, Clear and Clone go straight
// to m_map and leave no line. The journal therefore keeps the lines of keys that were later
// overwritten, removed or cleared, and a key put twice has two lines. The lock covers the journal
// alone; calls into m_map run outside it.
class RecordingEventMap final : public RkRoot<IRkMap> {
 public:
  // "key:type=value" per put; objects as "key:object=<msg type or ptr>".
  std::vector<std::string> puts() const {
    std::lock_guard lock(m_lock);
    // Returns a copy made under the lock, so a caller can walk it while other threads go on
    // putting.
    return m_puts;
  }

  // std::to_string promotes the bool to int, so true is recorded as "key:bool=1", not
  // "key:bool=true".
  int32_t SetBool(const char16_t* key, bool value) override { return put(key, "bool", value, &RkMap::SetBool); }
  int32_t SetUInt8(const char16_t* key, uint8_t value) override { return put(key, "uint8", value, &RkMap::SetUInt8); }
  int32_t SetInt8(const char16_t* key, int8_t value) override { return put(key, "int8", value, &RkMap::SetInt8); }
  int32_t SetInt32(const char16_t* key, int32_t value) override { return put(key, "int32", value, &RkMap::SetInt32); }
  int32_t SetInt64(const char16_t* key, int64_t value) override { return put(key, "int64", value, &RkMap::SetInt64); }
  int32_t SetUInt32(const char16_t* key, uint32_t value) override {
    return put(key, "uint32", value, &RkMap::SetUInt32);
  }
  int32_t SetUInt64(const char16_t* key, uint64_t value) override {
    return put(key, "uint64", value, &RkMap::SetUInt64);
  }
  // std::to_string writes six decimals, so 1.5 reads "key:float=1.500000" and smaller differences
  // are lost from the line, though not from the map.
  int32_t SetFloat(const char16_t* key, float value) override { return put(key, "float", value, &RkMap::SetFloat); }
  int32_t SetDouble(const char16_t* key, double value) override { return put(key, "double", value, &RkMap::SetDouble); }
  int32_t SetString(const char16_t* key, const char16_t* value) override {
    // A null value is recorded as "null", just like the text "null".
    record(key, "string", narrow(value));
    return m_map->SetString(key, value);
  }
  int32_t SetInterface(const char16_t* key, IRkRoot* value) override {
    // The line tells only whether an object was given: "key:object=set" or "key:object=null".
    record(key, "object", value ? "set" : "null");
    return m_map->SetInterface(key, value);
  }

  int32_t GetBool(const char16_t* key, bool* value) override { return m_map->GetBool(key, value); }
  int32_t GetUInt8(const char16_t* key, uint8_t* value) override { return m_map->GetUInt8(key, value); }
  int32_t GetInt8(const char16_t* key, int8_t* value) override { return m_map->GetInt8(key, value); }
  int32_t GetInt32(const char16_t* key, int32_t* value) override { return m_map->GetInt32(key, value); }
  int32_t GetInt64(const char16_t* key, int64_t* value) override { return m_map->GetInt64(key, value); }
  int32_t GetUInt32(const char16_t* key, uint32_t* value) override { return m_map->GetUInt32(key, value); }
  int32_t GetUInt64(const char16_t* key, uint64_t* value) override { return m_map->GetUInt64(key, value); }
  int32_t GetFloat(const char16_t* key, float* value) override { return m_map->GetFloat(key, value); }
  int32_t GetDouble(const char16_t* key, double* value) override { return m_map->GetDouble(key, value); }
  int32_t GetString(const char16_t* key, const char16_t** value) override { return m_map->GetString(key, value); }
  int32_t GetInterface(const char16_t* key, IRkRoot** value) override { return m_map->GetInterface(key, value); }
  int32_t GetCount() override { return m_map->GetCount(); }
  int32_t Remove(const char16_t* key) override { return m_map->Remove(key); }
  int32_t Clear() override { return m_map->Clear(); }
  bool IsEmpty() override { return m_map->IsEmpty(); }
  int32_t GetKeys(IRkArray** out) override { return m_map->GetKeys(out); }
  int32_t Clone(IRkMap** out) override { return m_map->Clone(out); }

 private:
  ~RecordingEventMap() override { m_map->Release(); }

  static std::string narrow(const char16_t* text) {
    if (!text) return "null";
    std::string out;
    // Works per UTF-16 unit: each one from 128 up becomes '?', so a surrogate pair gives two.
    for (; *text; ++text) out += *text < 128 ? static_cast<char>(*text) : '?';
    return out;
  }
  // T is deduced from both the value and the setter, so the two types must match exactly or the
  // call does not compile.
  template <class T>
  int32_t put(const char16_t* key, const char* type, T value, int32_t (RkMap::*set)(const char16_t*, T)) {
    // Recorded before the map is called, so a put that the map rejects still has its line.
    record(key, type, std::to_string(value));
    return (m_map->*set)(key, value);
  }
  void record(const char16_t* key, const char* type, const std::string& value) {
    std::lock_guard lock(m_lock);
    m_puts.push_back(narrow(key) + ":" + type + "=" + value);
  }

  // Set once and never replaced, so the forwarding calls use it without a null check; the
  // destructor releases it.
  RkMap* m_map = new RkMap();
  mutable std::mutex m_lock;
  std::vector<std::string> m_puts;
};

}  // namespace rk_lorvex::testing
