// The framework's element kinds, their names and sizes, and which kind a
// requirement accepts.
#pragma once

#include <cstdint>

namespace drav {

enum class StorageDataKind : uint32_t {
  Any = 0,       // "*": any kind; only a requirement, never stored
  AnyFloat = 1,  // "fp*": any floating-point kind; only a requirement
  U8 = 2,
  U16 = 3,
  U32 = 4,
  U64 = 5,
  S8 = 6,
  S16 = 7,
  S32 = 8,
  S64 = 9,
  Fp16 = 10,
  Fp32 = 11,
  Fp64 = 12,
};
inline constexpr uint32_t StorageDataKindCount = 13;

// "u8", "fp32", ...; "Invalid" above 12.
const char* GetDataKindName(StorageDataKind kind);
// Bytes per element; 0 for the two requirement-only kinds and above 12,
// which nothing can store.
uint32_t GetDataKindSize(StorageDataKind kind);
// Whether a stored kind meets a required one: "*" takes every kind, "fp*"
// the floating-point kinds (and itself), any other only itself.
bool IsDataKindCompatible(StorageDataKind kind, StorageDataKind required);

}  // namespace drav
