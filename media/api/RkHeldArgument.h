// An SDK object captured by a task: one reference, released with the last copy.
#pragma once

#include <memory>

template <class T>
std::shared_ptr<T> rkHoldArgument(T* object) {
  if (!object) return nullptr;
  object->AddRef();
  // The deleter also runs when the shared owner cannot be made.
  return std::shared_ptr<T>(object, [](T* held) { held->Release(); });
}
