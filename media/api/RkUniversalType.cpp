#include "media/api/RkUniversalType.h"

#include <utility>

#include "media/api/IRkRoot.h"

RkUniversalType RkUniversalType::fromInt32(int32_t value) {
  RkUniversalType cell;
  cell.m_type = kInt32;
  cell.m_integer = value;
  return cell;
}

RkUniversalType RkUniversalType::fromInt64(int64_t value) {
  RkUniversalType cell;
  cell.m_type = kInt64;
  cell.m_integer = value;
  return cell;
}

RkUniversalType RkUniversalType::fromString(const char16_t* text) {
  RkUniversalType cell;
  cell.m_type = kString;
  if (text) cell.m_text = text;
  return cell;
}

RkUniversalType RkUniversalType::fromInterface(IRkRoot* object) {
  RkUniversalType cell;
  cell.m_type = kInterface;
  cell.m_object = object;
  if (object) object->AddRef();
  return cell;
}

RkUniversalType::RkUniversalType(const RkUniversalType& other)
    : m_type(other.m_type), m_integer(other.m_integer), m_text(other.m_text), m_object(other.m_object) {
  if (m_object) m_object->AddRef();
}

RkUniversalType::RkUniversalType(RkUniversalType&& other) noexcept
    : m_type(other.m_type),
      m_integer(other.m_integer),
      m_text(std::move(other.m_text)),
      m_object(std::exchange(other.m_object, nullptr)) {}

RkUniversalType& RkUniversalType::operator=(const RkUniversalType& other) {
  if (this == &other) return *this;
  // The new reference first: the old object may be the same one.
  if (other.m_object) other.m_object->AddRef();
  releaseObject();
  m_type = other.m_type;
  m_integer = other.m_integer;
  m_text = other.m_text;
  m_object = other.m_object;
  return *this;
}

RkUniversalType& RkUniversalType::operator=(RkUniversalType&& other) noexcept {
  if (this == &other) return *this;
  releaseObject();
  m_type = other.m_type;
  m_integer = other.m_integer;
  m_text = std::move(other.m_text);
  m_object = std::exchange(other.m_object, nullptr);
  return *this;
}

RkUniversalType::~RkUniversalType() { releaseObject(); }

void RkUniversalType::releaseObject() {
  if (IRkRoot* object = std::exchange(m_object, nullptr)) object->Release();
}

int32_t RkUniversalType::readInt32(int32_t* out) const {
  if (!isInteger()) return 3;
  // The low four bytes, as two's complement.
  *out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(m_integer)));
  return 0;
}

int32_t RkUniversalType::readInt64(int64_t* out) const {
  if (!isInteger()) return 3;
  *out = m_integer;
  return 0;
}

int32_t RkUniversalType::readString(const char16_t** out) const {
  if (m_type != kString) return 3;
  *out = m_text.c_str();
  return 0;
}

int32_t RkUniversalType::readInterface(IRkRoot** out) const {
  if (m_type != kInterface || !m_object) return 3;
  m_object->AddRef();
  *out = m_object;
  return 0;
}
