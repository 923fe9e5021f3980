/*
 * Implements the COM enumerator over a list of at most one object. It owns a reference on that
 * object for its whole life, and one counter, position_, drives Next, Skip and Reset.
 */
#include "ui/toolkit/controls/ActiveXEnum.h"

namespace UiLib {

namespace com = platform::com;

CActiveXEnum::CActiveXEnum(com::IUnknown* object) : object_(object) {
  if (object_) object_->AddRef();
}

CActiveXEnum::~CActiveXEnum() {
  if (object_) object_->Release();
}

com::HRESULT CActiveXEnum::QueryInterface(com::REFIID iid, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (!(iid == com::IID_IUnknown || iid == com::IID_IEnumUnknown)) return com::E_NOINTERFACE;
  *out = static_cast<com::IEnumUnknown*>(this);
  AddRef();
  return com::S_OK;
}

com::ULONG CActiveXEnum::AddRef() { return ++refs_; }

com::ULONG CActiveXEnum::Release() {
  const com::ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

com::HRESULT CActiveXEnum::Next(com::ULONG count, com::IUnknown** items, com::ULONG* fetched) {
  if (fetched) *fetched = 0;
  if (!items) return com::E_POINTER;
  // Asking for nothing returns before the counter moves, so the object is still there for the next
  // call.
  if (count == 0) return com::S_OK;
  // After Reset the first call makes position_ 1 and hands out the object, with a reference the
  // caller must release; the second makes it 2 and gets S_FALSE.
  if (++position_ > 1 || !object_) return com::S_FALSE;
  object_->AddRef();
  items[0] = object_;
  if (fetched) *fetched = 1;
  return com::S_OK;
}

com::HRESULT CActiveXEnum::Skip(com::ULONG count) {
  position_ += count;
  return com::S_OK;
}

com::HRESULT CActiveXEnum::Reset() {
  position_ = 0;
  return com::S_OK;
}

com::HRESULT CActiveXEnum::Clone(com::IEnumUnknown** copy) {
  if (copy) *copy = nullptr;
  return com::E_NOTIMPL;
}

}  // namespace UiLib
