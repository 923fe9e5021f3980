// One value of an SDK container: an integer, an owned text or an object on
// which the value holds one reference (null allowed). Copies duplicate the
// text and add a reference; destruction frees the text and releases the
// object. Typed reads answer 0, or 3 for a value of another kind (integers
// read as any integer type, through their low bytes).
#pragma once

#include <cstdint>
#include <string>

class IRkRoot;

class RkUniversalType {
 public:
  enum Type : uint8_t { kNone = 0, kInt32 = 4, kInt64 = 5, kString = 10, kInterface = 11 };

  RkUniversalType() = default;
  static RkUniversalType fromInt32(int32_t value);
  static RkUniversalType fromInt64(int64_t value);
  // Null reads as an empty text.
  static RkUniversalType fromString(const char16_t* text);
  // Adds a reference to a non-null object.
  static RkUniversalType fromInterface(IRkRoot* object);

  RkUniversalType(const RkUniversalType& other);
  RkUniversalType(RkUniversalType&& other) noexcept;
  RkUniversalType& operator=(const RkUniversalType& other);
  RkUniversalType& operator=(RkUniversalType&& other) noexcept;
  ~RkUniversalType();

  Type type() const { return m_type; }
  // The held object without a reference, null for other kinds.
  IRkRoot* object() const { return m_type == kInterface ? m_object : nullptr; }

  int32_t readInt32(int32_t* out) const;
  int32_t readInt64(int64_t* out) const;
  // Points into this value's own text.
  int32_t readString(const char16_t** out) const;
  // Adds a reference for the caller; 3 for a null object.
  int32_t readInterface(IRkRoot** out) const;

 private:
  void releaseObject();
  bool isInteger() const { return m_type == kInt32 || m_type == kInt64; }

  Type m_type = kNone;
  int64_t m_integer = 0;
  std::u16string m_text;
  IRkRoot* m_object = nullptr;
};
