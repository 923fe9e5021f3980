// The resources a loaded module file carries: ELF notes (owner "Vantel",
// type 2) that cmake/VantelResource.cmake places in the module at build time,
// read from the module's mapped image. The description of each note:
//
//   u16 language, u16 kind (0 the resource's bytes, 1 a UTF-8 string table),
//   u16 type length, u16 name length, the type and the name (ASCII), zero
//   bytes up to a multiple of 4, u32 size, then `size` bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::resource {

inline constexpr uint32_t kResourceNoteType = 2;
inline constexpr uint16_t kNoteKindBytes = 0;
inline constexpr uint16_t kNoteKindStringTable = 1;

struct ResourceNote {
  uint16_t language = 0;
  uint16_t kind = kNoteKindBytes;
  std::string type;
  std::string name;
  const uint8_t* data = nullptr;  // inside the module's mapped image
  uint32_t size = 0;
};

// Identifies a loaded module file: its load bias and its name as the dynamic
// loader lists it ("" for the program).
struct LoadedObject {
  uintptr_t bias = 0;
  std::string name;
  friend bool operator<(const LoadedObject& a, const LoadedObject& b) {
    return a.bias != b.bias ? a.bias < b.bias : a.name < b.name;
  }
};

// The loaded object behind a dynamic loader handle; false when it cannot be told.
bool loadedObjectOf(void* nativeHandle, LoadedObject* object);

// The resource notes of a loaded object, in the order its image holds them.
// Malformed notes are skipped.
std::vector<ResourceNote> readResourceNotes(const LoadedObject& object);

}  // namespace platform::resource
