/*
 * Keeps a parameter's texts as heap copies and its array as a counted reference, both given back
 * by the destructor. The setters overwrite without releasing earlier contents, so each may run at
 * most once on an object.
 */
#include "media/api/RkOptionalParam.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "media/api/IRkArray.h"

namespace {

// A copy on the C heap, or null for a null text, an impossible size or no memory.
char16_t* copyText(const char16_t* text) {
  if (!text) return nullptr;
  size_t length = 0;
  while (text[length]) ++length;
  // Leaves room for the terminator: with two-byte units and a length of max / 2, (length + 1) * 2
  // would wrap to 0.
  if (length >= std::numeric_limits<size_t>::max() / sizeof(char16_t)) return nullptr;
  auto* copy = static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)));
  if (copy) std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
  return copy;
}

}  // namespace

RkOptionalParam* RkOptionalParam::create(int32_t key, int32_t type) {
  return new (std::nothrow) RkOptionalParam(key, type);
}

void RkOptionalParam::setStrings(int32_t key, const char16_t* value, const char16_t* param1, const char16_t* param2) {
  m_string.key = key;
  m_string.value = copyText(value);
  m_string.param1 = copyText(param1);
  m_string.param2 = copyText(param2);
}

void RkOptionalParam::setArray(IRkArray* array) {
  if (array) array->AddRef();
  m_array = array;
}

RkOptionalParam::~RkOptionalParam() {
  // free accepts null, so texts that were not set need no check.
  std::free(const_cast<char16_t*>(m_string.value));
  std::free(const_cast<char16_t*>(m_string.param1));
  std::free(const_cast<char16_t*>(m_string.param2));
  if (m_array) m_array->Release();
}
