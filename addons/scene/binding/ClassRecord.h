// The per-thread record of one JavaScript class: whether it is installed on
// this thread, and its function template once it is. Templates belong to
// the isolate of their thread, so every thread (every node Worker) installs
// the classes anew.
#pragma once

#include <v8.h>

namespace ky {

struct ClassRecord {
  bool installed = false;
  // Not reset when the thread ends: by then the isolate may be gone.
  v8::Persistent<v8::FunctionTemplate> functionTemplate;
};

namespace internal {

// The record under `key` on this thread, empty on the first lookup.
ClassRecord& classRecord(const void* key);

// A key unique to T, one per class, apart from its type key.
template <class T>
struct ClassKey {
  static inline const char key = 0;
};

}  // namespace internal

template <class T>
ClassRecord& classRecord() {
  return internal::classRecord(&internal::ClassKey<T>::key);
}

}  // namespace ky
