// The twenty tensor layout kinds: their names, stored ranks, canonical kinds
// and where each logical axis (N, C, D, H, W) sits in the stored order; and
// the translations between logical and stored (physical) shapes and between
// layouts.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/framework/runtime/TensorShape.h"

namespace drav {

enum class TensorLayoutKind : int32_t {
  NoLayout = 0,
  NCW = 1,
  NWC = 2,
  NxWCc4 = 3,
  NCWcB = 4,
  NWCc4 = 5,
  NCHW = 6,
  NHWC = 7,
  NHxWCc4 = 8,
  HNxWCc4 = 9,
  HCxWNc4 = 10,
  NTHW4 = 11,
  NCHWcB = 12,
  NHWCc4 = 13,
  NCDHW = 14,
  NDHWC = 15,
  NCS = 16,
  NSC = 17,
  NCScB = 18,
  NSCcB = 19,
};
inline constexpr int32_t TensorLayoutKindCount = 20;
// GetLayoutKindForRank's answer when the family has no kind of that rank.
inline constexpr TensorLayoutKind NoLayoutKindForRank = static_cast<TensorLayoutKind>(-1);

enum class LayoutAxis : int32_t { N = 0, C = 1, D = 2, H = 3, W = 4 };

// "NCHW", ...; "Invalid" outside 0..19.
const char* GetLayoutKindName(TensorLayoutKind kind);

// The table lookups below take a kind in 0..19; another is a failed check.
// Stored rank (0 for the rank-free kinds NCS, NSC and their blocked forms).
int32_t GetLayoutRank(TensorLayoutKind kind);
TensorLayoutKind GetCanonicalLayoutKind(TensorLayoutKind kind);
bool IsCanonicalLayoutKind(TensorLayoutKind kind);
// Where a logical axis sits in the kind's stored order; -1 where the table
// has none (the blocked kinds have none).
int32_t GetLayoutAxisPosition(TensorLayoutKind kind, LayoutAxis axis);
// The C position; without one in the table NCS gives 1, NSC rank - 1,
// any other -1.
int32_t GetChannelAxis(TensorLayoutKind kind, int32_t rank);
// NCWcB, NWCc4, NCHWcB, NHWCc4, NCScB and NSCcB: channels split into blocks.
bool IsBlockedLayoutKind(TensorLayoutKind kind);

// The kind of a family for a stored rank: NCHW's family NCW, NCHW, NCDHW
// (ranks 3, 4, 5); NHWC's NWC, NHWC, NDHWC; NHxWCc4 and HNxWCc4 NxWCc4
// at rank 3 and themselves at 4; NCHWcB NCWcB and itself; NHWCc4 NWCc4 and
// itself; NoLayoutKindForRank otherwise.
TensorLayoutKind GetLayoutKindForRank(int32_t rank, TensorLayoutKind family);

// The axis order that turns a tensor stored in `from` into one stored in
// `to`: order[j] is the `from` axis that becomes axis j (numpy's transpose
// argument). Both must be canonical kinds other than NoLayout with equal
// ranks; the rank-free kinds only to themselves (an empty order).
bool CalcLayoutPermutation(std::vector<int32_t>& order, TensorLayoutKind from, TensorLayoutKind to);

// The logical channel count of an operand stored in `kind`: the dim of its
// logical shape (in the kind's canonical order) at the channel axis. False
// when there is none; a kind outside 0..19 is a failed check.
bool GetLayoutChannelCount(int32_t& channels, TensorLayoutKind kind, const TensorShape& logical);

// The stored shape of a logical shape (in `source` order) for `target`:
// dims reordered, and for the blocked kinds channels split into blocks of
// `blockSize` (4 for the c4 kinds), the last block padded. False for pairs
// the framework does not store.
bool CalcPhysicalShape(TensorShape& physical, const TensorShape& logical, TensorLayoutKind target,
                       TensorLayoutKind source, int32_t blockSize);

}  // namespace drav
