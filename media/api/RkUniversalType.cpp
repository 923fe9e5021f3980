/*
 * Implements a tagged value whose payload sits in one of three members: 64 raw bits, a text or a
 * counted object. The factories set the kind and the payload; each typed read first asks matches,
 * which picks a matcher by the stored kind, and then narrows or reinterprets the bits. Copies,
 * moves and the destructor keep one rule: a non-null m_object stands for exactly one reference.
 * The matcher is made lazily, so a read can change the value, and threads sharing one value need a
 * lock even for reading.
 */
#include "media/api/RkUniversalType.h"

#include <bit>
#include <new>
#include <utility>

#include "media/api/IRkRoot.h"

namespace {

// Relies on kBool (1) to kUInt64 (7) being contiguous; a kind numbered between them would count as
// an integer.
bool isIntegerType(RkUniversalType::Type type) {
  return type >= RkUniversalType::kBool && type <= RkUniversalType::kUInt64;
}

class IntegerMatcher final : public RkUniversalType::IMatcher {
 public:
  bool Match(RkUniversalType::Type requested) const override {
    // Lists the refused kinds, so a newly added kind would pass as an integer until it is named
    // here.
    return requested != RkUniversalType::kFloat && requested != RkUniversalType::kDouble &&
           requested != RkUniversalType::kString && requested != RkUniversalType::kInterface;
  }
};

class FloatMatcher final : public RkUniversalType::IMatcher {
 public:
  bool Match(RkUniversalType::Type requested) const override {
    return requested == RkUniversalType::kFloat || requested == RkUniversalType::kDouble;
  }
};

class StringMatcher final : public RkUniversalType::IMatcher {
 public:
  bool Match(RkUniversalType::Type requested) const override { return requested == RkUniversalType::kString; }
};

class InterfaceMatcher final : public RkUniversalType::IMatcher {
 public:
  bool Match(RkUniversalType::Type requested) const override { return requested == RkUniversalType::kInterface; }
};

// With nothrow, a failed allocation gives a null matcher, which the reads answer with 3 instead of
// an exception.
std::unique_ptr<RkUniversalType::IMatcher> matcherFor(RkUniversalType::Type type) {
  if (isIntegerType(type)) return std::unique_ptr<RkUniversalType::IMatcher>(new (std::nothrow) IntegerMatcher());
  switch (type) {
    case RkUniversalType::kFloat:
    case RkUniversalType::kDouble: return std::unique_ptr<RkUniversalType::IMatcher>(new (std::nothrow) FloatMatcher());
    case RkUniversalType::kString:
      return std::unique_ptr<RkUniversalType::IMatcher>(new (std::nothrow) StringMatcher());
    case RkUniversalType::kInterface:
      return std::unique_ptr<RkUniversalType::IMatcher>(new (std::nothrow) InterfaceMatcher());
    default: return nullptr;
  }
}

// Signed values widen with their sign, unsigned ones with zeros.
uint64_t widenSigned(int64_t value) { return static_cast<uint64_t>(value); }

}  // namespace

RkUniversalType RkUniversalType::fromBool(bool value) { return {kBool, value ? 1u : 0u}; }
RkUniversalType RkUniversalType::fromUInt8(uint8_t value) { return {kUInt8, value}; }
// -1 is stored as 0xFFFFFFFFFFFFFFFF, so readInt64 gives -1 again and readUInt8 gives 255.
RkUniversalType RkUniversalType::fromInt8(int8_t value) { return {kInt8, widenSigned(value)}; }
RkUniversalType RkUniversalType::fromInt32(int32_t value) { return {kInt32, widenSigned(value)}; }
RkUniversalType RkUniversalType::fromInt64(int64_t value) { return {kInt64, widenSigned(value)}; }
RkUniversalType RkUniversalType::fromUInt32(uint32_t value) { return {kUInt32, value}; }
RkUniversalType RkUniversalType::fromUInt64(uint64_t value) { return {kUInt64, value}; }
// Keeps the bit pattern, not the number: 1.0f is stored as 0x3F800000.
RkUniversalType RkUniversalType::fromFloat(float value) { return {kFloat, std::bit_cast<uint32_t>(value)}; }
RkUniversalType RkUniversalType::fromDouble(double value) { return {kDouble, std::bit_cast<uint64_t>(value)}; }

RkUniversalType RkUniversalType::fromString(const char16_t* text) {
  RkUniversalType cell(kString, 0);
  if (text) cell.m_text = text;
  return cell;
}

RkUniversalType RkUniversalType::fromInterface(IRkRoot* object) {
  RkUniversalType cell(kInterface, 0);
  cell.m_object = object;
  if (object) object->AddRef();
  return cell;
}

RkUniversalType::RkUniversalType(const RkUniversalType& other)
    : m_type(other.m_type), m_bits(other.m_bits), m_text(other.m_text), m_object(other.m_object) {
  if (m_object) m_object->AddRef();
}

// The source keeps its kind but loses its object, so its destructor releases nothing and
// readInterface on it answers 3.
RkUniversalType::RkUniversalType(RkUniversalType&& other) noexcept
    : m_type(other.m_type),
      m_bits(other.m_bits),
      m_text(std::move(other.m_text)),
      m_object(std::exchange(other.m_object, nullptr)),
      m_matcher(std::move(other.m_matcher)) {}

RkUniversalType& RkUniversalType::operator=(const RkUniversalType& other) {
  if (this == &other) return *this;
  // The new reference first: the old object may be the same one.
  if (other.m_object) other.m_object->AddRef();
  releaseObject();
  m_type = other.m_type;
  m_bits = other.m_bits;
  m_text = other.m_text;
  m_object = other.m_object;
  // The kind may have changed, and a matcher left from the old one would judge later reads
  // wrongly.
  m_matcher.reset();
  return *this;
}

RkUniversalType& RkUniversalType::operator=(RkUniversalType&& other) noexcept {
  // Without this check a self-move would release the object and end up holding null.
  if (this == &other) return *this;
  releaseObject();
  m_type = other.m_type;
  m_bits = other.m_bits;
  m_text = std::move(other.m_text);
  m_object = std::exchange(other.m_object, nullptr);
  m_matcher = std::move(other.m_matcher);
  return *this;
}

RkUniversalType::~RkUniversalType() { releaseObject(); }

void RkUniversalType::releaseObject() {
  // The member is cleared before Release runs, so nothing reached from that call finds the old
  // pointer here.
  if (IRkRoot* object = std::exchange(m_object, nullptr)) object->Release();
}

bool RkUniversalType::matches(Type requested) {
  // A failed allocation is not remembered; the next read tries again.
  if (!m_matcher) m_matcher = matcherFor(m_type);
  return m_matcher && m_matcher->Match(requested);
}

// An int32 of 256 has a low byte of 0 and so reads as false.
int32_t RkUniversalType::readBool(bool* out) {
  if (!matches(kBool)) return 3;
  // Any byte value other than 0 and 1 in a bool is undefined behaviour: the
  // low byte says true or false instead of being copied.
  *out = (m_bits & 0xffu) != 0;
  return 0;
}

// The range is not checked: 300 (0x12C) reads as 44, its low byte 0x2C.
int32_t RkUniversalType::readUInt8(uint8_t* out) {
  if (!matches(kUInt8)) return 3;
  *out = static_cast<uint8_t>(m_bits);
  return 0;
}

int32_t RkUniversalType::readInt8(int8_t* out) {
  if (!matches(kInt8)) return 3;
  *out = static_cast<int8_t>(static_cast<uint8_t>(m_bits));
  return 0;
}

int32_t RkUniversalType::readInt32(int32_t* out) {
  if (!matches(kInt32)) return 3;
  *out = static_cast<int32_t>(static_cast<uint32_t>(m_bits));
  return 0;
}

// A uint32 of 4294967295 was widened with zeros and keeps that value here, while an int32 of -1
// reads as -1.
int32_t RkUniversalType::readInt64(int64_t* out) {
  if (!matches(kInt64)) return 3;
  *out = static_cast<int64_t>(m_bits);
  return 0;
}

int32_t RkUniversalType::readUInt32(uint32_t* out) {
  if (!matches(kUInt32)) return 3;
  *out = static_cast<uint32_t>(m_bits);
  return 0;
}

int32_t RkUniversalType::readUInt64(uint64_t* out) {
  if (!matches(kUInt64)) return 3;
  *out = m_bits;
  return 0;
}

// A stored double is converted by value and may lose precision; a stored float comes back bit for
// bit.
int32_t RkUniversalType::readFloat(float* out) {
  if (!matches(kFloat)) return 3;
  *out = m_type == kDouble ? static_cast<float>(std::bit_cast<double>(m_bits))
                           : std::bit_cast<float>(static_cast<uint32_t>(m_bits));
  return 0;
}

int32_t RkUniversalType::readDouble(double* out) {
  if (!matches(kDouble)) return 3;
  *out = m_type == kFloat ? static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(m_bits)))
                          : std::bit_cast<double>(m_bits);
  return 0;
}

// Assigning to this value, moving from it or destroying it can invalidate the pointer.
int32_t RkUniversalType::readString(const char16_t** out) {
  if (!matches(kString)) return 3;
  *out = m_text.c_str();
  return 0;
}

int32_t RkUniversalType::readInterface(IRkRoot** out) {
  // The null test comes before out is written, so an answer of 0 means a real object that the
  // caller must release.
  if (!matches(kInterface) || !m_object) return 3;
  m_object->AddRef();
  *out = m_object;
  return 0;
}
