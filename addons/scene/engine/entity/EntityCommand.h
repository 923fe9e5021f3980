// The opcodes of the entity command stream that JavaScript writes into the
// `entityCommands` block: a 32-bit length L at byte 0, then L bytes of
// commands, each a word opcode followed by its operand words (handlers are
// entity handlers; every word is little-endian unsigned 32-bit).
#pragma once

#include <cstdint>

namespace tarvo::engine {

enum EntityCommand : uint32_t {
  kAddRoot = 1,           // entity: a parentless entity joins the root list
  kSetParent = 2,         // parent, child: both of one kind
  kInsertChild = 3,       // parent, child, index
  kRemoveFromParent = 4,  // entity
  kResetSubtree = 5,      // entity
  kBindBone = 6,          // entity, bone
  kBindBones = 7,         // n, then n entity handlers, then n bone handlers
  kUnbindBone = 8,        // entity
  kUnbindBones = 9,       // n, then n entity handlers
  kEnable = 10,           // entity
  kDisable = 11,          // entity
};

}  // namespace tarvo::engine
