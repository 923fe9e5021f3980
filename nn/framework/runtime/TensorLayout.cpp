/*
 * Answers questions about tensor layout kinds from one constant table and derives shapes and axis
 * orders from it. Most queries go through info, which checks the kind and returns its row.
 * CalcLayoutPermutation and CalcPhysicalShape combine the axis positions of two kinds, looking up
 * each named axis in the source and placing it where the target wants it. Shapes passed in are
 * logical, while the blocked kinds add their block dim only in the physical result.
 */
#include "nn/framework/runtime/TensorLayout.h"

#include "nn/framework/runtime/Check.h"

namespace drav {

namespace {

using K = TensorLayoutKind;

// A rank of 0 means that the kind fixes no rank, so callers must take it from the shape.
struct LayoutInfo {
  const char* name;
  int32_t rank;
  K canonical;
  int32_t axis[5];  // N, C, D, H, W; -1 where the kind has none
};

// Indexed by the kind's numeric value, so the rows must follow the order of the enumerators. Kinds
// with a separate block dim have no C position here, because their channels are spread over two
// dims; go through the canonical kind to find them.
constexpr LayoutInfo kLayouts[TensorLayoutKindCount] = {
    {"NoLayout", 0, K::NoLayout, {-1, -1, -1, -1, -1}},
    {"NCW", 3, K::NCW, {0, 1, -1, -1, 2}},
    {"NWC", 3, K::NWC, {0, 2, -1, -1, 1}},
    {"NxWCc4", 3, K::NCW, {0, 1, -1, -1, 2}},
    {"NCWcB", 4, K::NCW, {-1, -1, -1, -1, -1}},
    {"NWCc4", 4, K::NWC, {-1, -1, -1, -1, -1}},
    {"NCHW", 4, K::NCHW, {0, 1, -1, 2, 3}},
    {"NHWC", 4, K::NHWC, {0, 3, -1, 1, 2}},
    {"NHxWCc4", 4, K::NCHW, {0, 1, -1, 2, 3}},
    {"HNxWCc4", 4, K::NCHW, {0, 1, -1, 2, 3}},
    {"HCxWNc4", 4, K::NCHW, {0, 1, -1, 2, 3}},
    {"NTHW4", 4, K::NCHW, {0, 1, -1, 2, 3}},
    {"NCHWcB", 5, K::NCHW, {-1, -1, -1, -1, -1}},
    {"NHWCc4", 5, K::NHWC, {-1, -1, -1, -1, -1}},
    {"NCDHW", 5, K::NCDHW, {0, 1, 2, 3, 4}},
    {"NDHWC", 5, K::NDHWC, {0, 4, 1, 2, 3}},
    {"NCS", 0, K::NCS, {0, 1, -1, -1, -1}},
    {"NSC", 0, K::NSC, {0, -1, -1, -1, -1}},
    {"NCScB", 0, K::NCS, {0, -1, -1, -1, -1}},
    {"NSCcB", 0, K::NSC, {0, -1, -1, -1, -1}},
};

bool isKnownKind(K kind) {
  const auto i = static_cast<int32_t>(kind);
  return i >= 0 && i < TensorLayoutKindCount;
}

// An unknown kind is a failed check here. Functions that instead report it by their return value
// test isKnownKind first.
const LayoutInfo& info(K kind) {
  const auto layoutKind = static_cast<int32_t>(kind);
  DRAV_CHECK(layoutKind >= 0 && layoutKind < TensorLayoutKindCount);
  return kLayouts[layoutKind];
}

// Rounds up, so a partly filled last block counts: 10 channels in blocks of 4 give 13 / 4 = 3. The
// block must not be 0.
int64_t blocksOf(int64_t channels, int64_t block) { return (channels + block - 1) / block; }

}  // namespace

const char* GetLayoutKindName(K kind) {
  return isKnownKind(kind) ? kLayouts[static_cast<int32_t>(kind)].name : "Invalid";
}

int32_t GetLayoutRank(K kind) { return info(kind).rank; }

K GetCanonicalLayoutKind(K kind) { return info(kind).canonical; }

bool IsCanonicalLayoutKind(K kind) { return info(kind).canonical == kind; }

int32_t GetLayoutAxisPosition(K kind, LayoutAxis axis) { return info(kind).axis[static_cast<int32_t>(axis)]; }

// NSC has its channels last, so their position depends on the rank: 4 for rank 5. Blocked kinds
// yield -1 unless the caller maps them to their canonical kind first, as GetLayoutChannelCount
// does.
int32_t GetChannelAxis(K kind, int32_t rank) {
  const int32_t c = info(kind).axis[static_cast<int32_t>(LayoutAxis::C)];
  if (c >= 0) return c;
  if (kind == K::NCS) return 1;
  if (kind == K::NSC) return rank - 1;
  return -1;
}

bool IsBlockedLayoutKind(K kind) {
  return kind == K::NCWcB || kind == K::NWCc4 || kind == K::NCHWcB || kind == K::NHWCc4 || kind == K::NCScB ||
         kind == K::NSCcB;
}

// The family names a group of kinds, and the rank picks the member: NHWC with rank 3 gives NWC.
// For the blocked families the rank counts logical dims, so NCHWcB with rank 4 gives NCHWcB itself
// although its table rank is 5. Their rank-3 members are not accepted as a family.
K GetLayoutKindForRank(int32_t rank, K family) {
  switch (family) {
    case K::NCW:
    case K::NCHW:
    case K::NCDHW: return rank == 3 ? K::NCW : rank == 4 ? K::NCHW : rank == 5 ? K::NCDHW : NoLayoutKindForRank;
    case K::NWC:
    case K::NHWC:
    case K::NDHWC: return rank == 3 ? K::NWC : rank == 4 ? K::NHWC : rank == 5 ? K::NDHWC : NoLayoutKindForRank;
    case K::NHxWCc4:
    case K::HNxWCc4: return rank == 3 ? K::NxWCc4 : rank == 4 ? family : NoLayoutKindForRank;
    case K::NCHWcB: return rank == 3 ? K::NCWcB : rank == 4 ? K::NCHWcB : NoLayoutKindForRank;
    case K::NHWCc4: return rank == 3 ? K::NWCc4 : rank == 4 ? K::NHWCc4 : NoLayoutKindForRank;
    default: return NoLayoutKindForRank;
  }
}

bool CalcLayoutPermutation(std::vector<int32_t>& order, K from, K to) {
  if (!isKnownKind(from) || !isKnownKind(to)) return false;
  if (from == K::NoLayout || to == K::NoLayout) return false;
  if (!IsCanonicalLayoutKind(from) || !IsCanonicalLayoutKind(to)) return false;
  const int32_t rank = GetLayoutRank(from);
  if (rank != GetLayoutRank(to)) return false;
  if (rank == 0) {
    // The rank-free kinds: only a kind to itself, which moves nothing.
    if (from != to) return false;
    order.clear();
    return true;
  }
  order.assign(static_cast<size_t>(rank), 0);
  if (from == to) {
    for (int32_t i = 0; i < rank; ++i) order[static_cast<size_t>(i)] = i;
    return true;
  }
  static constexpr LayoutAxis kRank3[] = {LayoutAxis::N, LayoutAxis::C, LayoutAxis::W};
  static constexpr LayoutAxis kRank4[] = {LayoutAxis::N, LayoutAxis::C, LayoutAxis::H, LayoutAxis::W};
  static constexpr LayoutAxis kRank5[] = {LayoutAxis::N, LayoutAxis::C, LayoutAxis::D, LayoutAxis::H, LayoutAxis::W};
  if (rank < 3 || rank > 5) return false;
  const LayoutAxis* axes = rank == 3 ? kRank3 : rank == 4 ? kRank4 : kRank5;
  for (int32_t a = 0; a < rank; ++a) {
    const int32_t source = GetLayoutAxisPosition(from, axes[a]);
    const int32_t target = GetLayoutAxisPosition(to, axes[a]);
    if (source < 0 || source >= rank || target < 0 || target >= rank) return false;
    // Entry i of the order names the source axis that lands at target position i. From NCHW to
    // NHWC, C goes from 1 to 3, H from 2 to 1 and W from 3 to 2, giving {0, 2, 3, 1}.
    order[static_cast<size_t>(target)] = source;
  }
  return true;
}

bool GetLayoutChannelCount(int32_t& channels, K kind, const TensorShape& logical) {
  const int32_t tensorLayoutKind = static_cast<int32_t>(kind);
  DRAV_CHECK(tensorLayoutKind >= 0 && tensorLayoutKind < TensorLayoutKindCount);
  // The logical shape is in the canonical order, which also places the
  // channels of the blocked kinds.
  const int32_t c = GetChannelAxis(GetCanonicalLayoutKind(kind), logical.mSize);
  // Fails for NoLayout, which has no channel axis, and for shapes too short to reach it;
  // `channels` then keeps its old value.
  if (c < 0 || c >= logical.mSize) return false;
  channels = logical[c];
  return true;
}

// Works in two steps: the dims are read from the logical shape by the source's axis positions,
// then listed in the target's order. The result is stored only at the end, so a failure leaves
// `physical` untouched.
bool CalcPhysicalShape(TensorShape& physical, const TensorShape& logical, K target, K source, int32_t blockSize) {
  if (!isKnownKind(target) || !isKnownKind(source)) return false;
  if (logical.mSize < 0 || logical.mSize > MaxTensorDim) return false;
  if (logical.mSize == 0) {
    physical = TensorShape();
    return true;
  }
  // The shape passes through as it is, whatever its rank, and the block size is not looked at.
  if (target == source || target == K::NoLayout || source == K::NoLayout) {
    physical = logical;
    return true;
  }
  // Both channel-blocked kinds divide by the block.
  if ((target == K::NCHWcB || target == K::NCWcB) && blockSize < 1) return false;
  const int32_t rank = logical.mSize;
  // A blocked source fails here, since the table gives it no channel position.
  auto dimAt = [&](LayoutAxis axis, int64_t& dim) {
    const int32_t p = GetLayoutAxisPosition(source, axis);
    if (p < 0 || p >= rank) return false;
    dim = logical.mDims[p];
    return true;
  };
  int64_t n = 0, c = 0, h = 0, w = 0;
  if (!dimAt(LayoutAxis::N, n) || !dimAt(LayoutAxis::C, c) || !dimAt(LayoutAxis::W, w)) return false;
  int64_t out[5] = {};
  int32_t outRank = 0;
  auto put = [&](std::initializer_list<int64_t> values) {
    outRank = 0;
    for (int64_t v : values) out[outRank++] = v;
  };
  if (rank == 3) {
    switch (target) {
      case K::NCW: put({n, c, w}); break;
      case K::NWC: put({n, w, c}); break;
      case K::NCWcB: put({n, blocksOf(c, blockSize), w, blockSize}); break;
      case K::NWCc4: put({n, w, blocksOf(c, 4), 4}); break;
      default: return false;
    }
  } else if (rank == 4) {
    if (!dimAt(LayoutAxis::H, h)) return false;
    switch (target) {
      // These kinds all report plain N, C, H, W dims; any packing they have does not show in the
      // shape.
      case K::NCHW:
      case K::NHxWCc4:
      case K::HNxWCc4:
      case K::HCxWNc4:
      case K::NTHW4: put({n, c, h, w}); break;
      case K::NHWC: put({n, h, w, c}); break;
      // Logical {2, 10, 8, 6} from NCHW with block size 8 becomes {2, 2, 8, 6, 8}. The c4 kind
      // below ignores blockSize and gives {2, 8, 6, 3, 4}.
      case K::NCHWcB: put({n, blocksOf(c, blockSize), h, w, blockSize}); break;
      case K::NHWCc4: put({n, h, w, blocksOf(c, 4), 4}); break;
      default: return false;
    }
  } else {
    // Ranks other than 3 and 4 succeed only through the early returns above.
    return false;
  }
  physical.mSize = outRank;
  for (int32_t i = 0; i < outRank; ++i) physical.mDims[i] = static_cast<int32_t>(out[i]);
  return true;
}

}  // namespace drav
