// Test helper: the virtual-table slot that a virtual member function occupies,
// for tests that hold an interface's slot order (its ABI) fixed. Reads the
// Itanium C++ ABI's form of a pointer to a virtual member function: an odd
// number, one more than the slot's byte offset in the table. A destructor
// takes two slots there (complete and deleting).
#pragma once

#include <cstddef>
#include <cstring>

template <class Class, class Function>
int rkVtableSlot(Function Class::*member) {
  struct Representation {
    std::ptrdiff_t pointer;
    std::ptrdiff_t adjustment;
  };
  static_assert(sizeof(member) == sizeof(Representation), "the Itanium ABI's member-function pointer");
  Representation r;
  std::memcpy(&r, &member, sizeof r);
  if ((r.pointer & 1) == 0) return -1;  // not a virtual function
  return static_cast<int>((r.pointer - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
}
