/*
 * Keeps objects in a process-wide table under increasing tokens: one call stores a referenced
 * interface, the other takes it out and queries it.
 */
#include "platform/accessibility/ObjectLresult.h"

#include <map>

namespace platform::accessibility {

namespace {

struct Held {
  std::map<window::LRESULT, com::IUnknown*> objects;
  window::LRESULT next = 1;
};

Held& held() {
  static Held table;
  return table;
}

}  // namespace

window::LRESULT LresultFromObject(com::REFIID iid, window::WPARAM, com::IUnknown* object) {
  if (!object) return com::E_INVALIDARG;
  void* wanted = nullptr;
  const com::HRESULT hr = object->QueryInterface(iid, &wanted);
  if (com::FAILED(hr) || !wanted) return com::E_NOINTERFACE;
  Held& table = held();
  const window::LRESULT token = table.next;
  // Tokens stay positive: a negative result is an error code.
  table.next = table.next == INTPTR_MAX ? 1 : table.next + 1;
  // The reference QueryInterface added now belongs to the table.
  table.objects[token] = static_cast<com::IUnknown*>(wanted);
  return token;
}

com::HRESULT ObjectFromLresult(window::LRESULT result, com::REFIID iid, window::WPARAM, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  Held& table = held();
  auto it = table.objects.find(result);
  if (it == table.objects.end()) return com::E_INVALIDARG;
  com::IUnknown* object = it->second;
  // Erased before the query, so the token is spent even when the object refuses the interface.
  table.objects.erase(it);
  const com::HRESULT hr = object->QueryInterface(iid, out);
  // Drops the table's reference; the caller keeps only the one the query gave.
  object->Release();
  return hr;
}

}  // namespace platform::accessibility
