// The tagged value of COM-style calls, in the kinds our interfaces pass
// (empty, 32-bit integer, boolean, string, object), the argument block of a
// late-bound call, and one-dimensional safe arrays of
// 32-bit integers. A VARIANT owns its string or its object reference;
// VariantClear gives them back.
#pragma once

#include <cstdint>

#include "platform/com/Unknown.h"

namespace platform::com {

using VARTYPE = uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_UNKNOWN = 13;

// A COM boolean: all bits set for true.
using VARIANT_BOOL = int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct VARIANT {
  VARTYPE vt;
  uint16_t reserved1;
  uint16_t reserved2;
  uint16_t reserved3;
  union {
    LONG lVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
    IDispatch* pdispVal;
    IUnknown* punkVal;
    int64_t llVal;
  };
};

inline void VariantInit(VARIANT* v) {
  v->vt = VT_EMPTY;
  v->reserved1 = v->reserved2 = v->reserved3 = 0;
  v->llVal = 0;
}

// Frees the string or drops the object reference; the value is empty after.
inline HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
  if (v->vt == VT_DISPATCH && v->pdispVal) v->pdispVal->Release();
  if (v->vt == VT_UNKNOWN && v->punkVal) v->punkVal->Release();
  VariantInit(v);
  return S_OK;
}

inline VARIANT MakeI4(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

// The arguments of IDispatch::Invoke, last argument first.
struct DISPPARAMS {
  VARIANT* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

struct SAFEARRAY {
  uint16_t cDims;
  uint16_t fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

// A vector of `count` elements from `lowerBound`; only VT_I4 is made (null
// for any other kind or when memory runs out).
SAFEARRAY* SafeArrayCreateVector(VARTYPE kind, LONG lowerBound, ULONG count);
// Element by index: DISP_E_BADINDEX outside the bounds.
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* index, const void* value);
HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* index, void* value);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound);
HRESULT SafeArrayDestroy(SAFEARRAY* array);

}  // namespace platform::com
