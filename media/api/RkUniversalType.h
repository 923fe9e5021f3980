// One value of an SDK container: a bool, an integer, a float, an owned text
// or an object on which the value holds one reference (null allowed).
// Integers and bools sit widened in 64 bits (signed ones sign-extended), a
// float in the low 32 bits, a double in all 64. Copies duplicate the text and
// add a reference; destruction frees the text and releases the object.
//
// A typed read asks the value's matcher, chosen from its kind at the first
// read and kept with the value (moves carry it, copies start without), whether
// the requested type fits: integers read as any integer type through their low
// bytes, floats as float or double, texts as text, objects as object. Reads
// answer 0, or 3 for a type that does not fit (the out value left as it was).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class IRkRoot;

class RkUniversalType {
 public:
  enum Type : uint8_t {
    kNone = 0,
    kBool = 1,
    kInt8 = 2,
    kUInt8 = 3,
    kInt32 = 4,
    kInt64 = 5,
    kUInt32 = 6,
    kUInt64 = 7,
    kFloat = 8,
    kDouble = 9,
    kString = 10,
    kInterface = 11,
  };

  // Says whether a requested type may be read from a value of one kind.
  class IMatcher {
   public:
    virtual ~IMatcher() = default;
    virtual bool Match(Type requested) const = 0;
  };

  RkUniversalType() = default;
  static RkUniversalType fromBool(bool value);
  static RkUniversalType fromUInt8(uint8_t value);
  static RkUniversalType fromInt8(int8_t value);
  static RkUniversalType fromInt32(int32_t value);
  static RkUniversalType fromInt64(int64_t value);
  static RkUniversalType fromUInt32(uint32_t value);
  static RkUniversalType fromUInt64(uint64_t value);
  static RkUniversalType fromFloat(float value);
  static RkUniversalType fromDouble(double value);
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

  // A bool read is true for any non-zero low byte.
  int32_t readBool(bool* out);
  int32_t readUInt8(uint8_t* out);
  int32_t readInt8(int8_t* out);
  int32_t readInt32(int32_t* out);
  int32_t readInt64(int64_t* out);
  int32_t readUInt32(uint32_t* out);
  int32_t readUInt64(uint64_t* out);
  int32_t readFloat(float* out);
  int32_t readDouble(double* out);
  // Points into this value's own text.
  int32_t readString(const char16_t** out);
  // Adds a reference for the caller; 3 for a null object.
  int32_t readInterface(IRkRoot** out);

 private:
  RkUniversalType(Type type, uint64_t bits) : m_type(type), m_bits(bits) {}
  // Chooses the matcher on first use; false without one (kNone, or no memory).
  bool matches(Type requested);
  void releaseObject();

  Type m_type = kNone;
  uint64_t m_bits = 0;
  std::u16string m_text;
  IRkRoot* m_object = nullptr;
  std::unique_ptr<IMatcher> m_matcher;
};
