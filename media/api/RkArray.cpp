#include "media/api/RkArray.h"

#include <new>

int32_t RkArray::AddInt32(int32_t value) {
  m_values.push_back(RkUniversalType::fromInt32(value));
  return 0;
}

int32_t RkArray::AddString(const char16_t* value) {
  m_values.push_back(RkUniversalType::fromString(value));
  return 0;
}

int32_t RkArray::AddInterface(IRkRoot* value) {
  m_values.push_back(RkUniversalType::fromInterface(value));
  return 0;
}

int32_t RkArray::InsertInterface(uint32_t index, IRkRoot* value) {
  const size_t position = index < m_values.size() ? index : m_values.size();
  m_values.insert(m_values.begin() + static_cast<std::ptrdiff_t>(position), RkUniversalType::fromInterface(value));
  return 0;
}

const RkUniversalType* RkArray::at(uint32_t index) const {
  return index < m_values.size() ? &m_values[index] : nullptr;
}

int32_t RkArray::GetInt32(uint32_t index, int32_t* value) {
  const RkUniversalType* cell = at(index);
  if (!value || !cell) return 2;
  return cell->readInt32(value);
}

int32_t RkArray::GetString(uint32_t index, const char16_t** value) {
  const RkUniversalType* cell = at(index);
  if (!value || !cell) return 2;
  return cell->readString(value);
}

int32_t RkArray::GetInterface(uint32_t index, IRkRoot** value) {
  const RkUniversalType* cell = at(index);
  if (!value || !cell) return 2;
  return cell->readInterface(value);
}

bool RkArray::Contains(IRkRoot* value) { return IndexOf(value) != -1; }

int32_t RkArray::IndexOf(IRkRoot* value) {
  for (size_t i = 0; i < m_values.size(); ++i) {
    IRkRoot* held = m_values[i].object();
    if (held && held == value) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t RkArray::GetCount() { return static_cast<int32_t>(m_values.size()); }

int32_t RkArray::RemoveAt(uint32_t index) {
  if (index >= m_values.size()) return 2;
  m_values.erase(m_values.begin() + index);
  return 0;
}

int32_t RkArray::Clear() {
  m_values.clear();
  return 0;
}

int32_t RkArray::Clone(IRkArray** out) {
  if (!out) return 2;
  RkArray* copy = new (std::nothrow) RkArray();
  if (copy) copy->m_values = m_values;
  *out = copy;
  return 0;
}
