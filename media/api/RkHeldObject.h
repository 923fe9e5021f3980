// Fields that hold one reference on an IRkRoot object: replacing the object
// takes the new reference before dropping the old one, so setting the object
// already held keeps it alive.
#pragma once

#include <utility>

template <class T>
void rkHoldObject(T*& field, T* object) {
  if (object) object->AddRef();
  if (T* previous = std::exchange(field, object)) previous->Release();
}

template <class T>
void rkDropObject(T*& field) {
  if (T* previous = std::exchange(field, nullptr)) previous->Release();
}
