/*
 * Builds and reads one-dimensional arrays of LONG, with the header and the elements in two
 * separate heap blocks. Element access goes through one bounds check, and SafeArrayDestroy
 * releases both blocks.
 */
#include <cstdlib>
#include <cstring>

#include "platform/com/Variant.h"

namespace platform::com {

SAFEARRAY* SafeArrayCreateVector(VARTYPE kind, LONG lowerBound, ULONG count) {
  if (kind != VT_I4) return nullptr;
  // Zeroed memory leaves pvData null for an empty vector, which is still a valid array.
  auto* array = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (!array) return nullptr;
  array->cDims = 1;
  array->cbElements = sizeof(LONG);
  array->rgsabound[0] = SAFEARRAYBOUND{count, lowerBound};
  if (count) {
    array->pvData = std::calloc(count, sizeof(LONG));
    if (!array->pvData) {
      std::free(array);
      return nullptr;
    }
  }
  return array;
}

namespace {

// The element's slot, or null outside the bounds.
LONG* slot(SAFEARRAY* array, const LONG* index) {
  if (!array || !index) return nullptr;
  // Computed in 64 bits so that extreme bounds cannot wrap. With lower bound 5 and three elements,
  // index 7 gives offset 2 and index 8 is rejected.
  const int64_t at = int64_t{*index} - array->rgsabound[0].lLbound;
  if (at < 0 || at >= int64_t{array->rgsabound[0].cElements}) return nullptr;
  return static_cast<LONG*>(array->pvData) + at;
}

}  // namespace

// A null value yields E_INVALIDARG, but a null array or index is reported as DISP_E_BADINDEX.
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* index, const void* value) {
  if (!value) return E_INVALIDARG;
  LONG* at = slot(array, index);
  if (!at) return DISP_E_BADINDEX;
  std::memcpy(at, value, sizeof(LONG));
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* index, void* value) {
  if (!value) return E_INVALIDARG;
  LONG* at = slot(array, index);
  if (!at) return DISP_E_BADINDEX;
  std::memcpy(value, at, sizeof(LONG));
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dimension != 1) return DISP_E_BADINDEX;
  *bound = array->rgsabound[0].lLbound;
  return S_OK;
}

// The bound is inclusive: lower bound 0 with three elements gives 2, and an empty vector gives -1.
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dimension != 1) return DISP_E_BADINDEX;
  *bound = static_cast<LONG>(int64_t{array->rgsabound[0].lLbound} + array->rgsabound[0].cElements - 1);
  return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  std::free(array->pvData);
  std::free(array);
  return S_OK;
}

}  // namespace platform::com
