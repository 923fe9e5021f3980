/*
 * Answers questions about element kinds from one table indexed by the enum value, with a range
 * check before each lookup.
 */
#include "nn/framework/runtime/DataKind.h"

namespace drav {

namespace {

struct KindInfo {
  const char* name;
  uint32_t size;
};

// The rows must keep the order of StorageDataKind: U16 is 3, so row 3 gives "u16" and 2 bytes.
constexpr KindInfo kKinds[StorageDataKindCount] = {
    {"*", 0},   {"fp*", 0}, {"u8", 1},  {"u16", 2},  {"u32", 4},  {"u64", 8},  {"s8", 1},
    {"s16", 2}, {"s32", 4}, {"s64", 8}, {"fp16", 2}, {"fp32", 4}, {"fp64", 8},
};

}  // namespace

const char* GetDataKindName(StorageDataKind kind) {
  const auto i = static_cast<uint32_t>(kind);
  return i < StorageDataKindCount ? kKinds[i].name : "Invalid";
}

uint32_t GetDataKindSize(StorageDataKind kind) {
  const auto i = static_cast<uint32_t>(kind);
  return i < StorageDataKindCount ? kKinds[i].size : 0;
}

bool IsDataKindCompatible(StorageDataKind kind, StorageDataKind required) {
  // Tested first so that a kind of 13 or more fails even against "*".
  if (static_cast<uint32_t>(kind) >= StorageDataKindCount) return false;
  // The test is one-way: Fp16 meets a required AnyFloat, but AnyFloat does not meet a required
  // Fp16.
  if (required == StorageDataKind::Any) return true;
  if (required == StorageDataKind::AnyFloat) {
    return kind == StorageDataKind::AnyFloat || kind == StorageDataKind::Fp16 || kind == StorageDataKind::Fp32 ||
           kind == StorageDataKind::Fp64;
  }
  return kind == required;
}

}  // namespace drav
