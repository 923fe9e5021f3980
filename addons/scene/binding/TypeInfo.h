// Type records: what makes a method's receiver type-checked. Each native
// class that JavaScript can see has one record per thread, named after the
// class, with the flat list of its ancestors' names (each once). A receiver
// of type R passes for a wanted type W when R is named W or lists W among
// its parents.
//
// The records live in a per-thread registry (every node Worker has its own
// isolate on its own thread): a lookup that misses creates the record, so a
// lookup never fails, and the records live until the thread ends.
#pragma once

#include <string>
#include <vector>

namespace ky::internal {

struct TypeInfo {
  std::string name;
  // Every ancestor's name, once, in the order they were added.
  std::vector<std::string> parents;
};

// The record under `key` on this thread, created with `name` and no parents
// on the first lookup.
TypeInfo& typeRecord(const void* key, const char* name);
// Whether `candidate` is one of this thread's type records: an internal
// field that holds anything else is no receiver of ours.
bool isTypeRecord(const void* candidate);

// Adds `base` and each of its parents to `type`'s parents, skipping names
// already there.
void addParent(TypeInfo& type, const TypeInfo& base);
// Whether a receiver of type `receiver` passes for `wanted` (names compared
// as byte strings, length included).
bool passesTypeCheck(const TypeInfo& receiver, const TypeInfo& wanted);

// A key unique to T, one per class: the address of this variable.
template <class T>
struct TypeKey {
  static inline const char key = 0;
};

// T's record on this thread, named T::kBindingTypeName.
template <class T>
TypeInfo* type_id() {
  return &typeRecord(&TypeKey<T>::key, T::kBindingTypeName);
}

}  // namespace ky::internal
