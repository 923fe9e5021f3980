// The Binary element loops through the kernel's routine: random shape pairs
// for every kind and element type, replayed by numpy (binary_reference.py),
// and the cases worth naming, the defined integer faults among them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <vector>

#include "nn/framework/cpu/BinaryLoops.h"
#include "nn/framework/cpu/KerBinary.h"
#include "nn/framework/ops/OpBinary.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace drav::cpu {
namespace {

using K = BinaryKind;
// The loops under test take the kind as a plain number, so that a number outside the enum can be
// passed too.
constexpr uint32_t kind(K k) { return static_cast<uint32_t>(k); }

// EXPECT is used because ASSERT returns without a value and does not compile in a function that
// returns a tensor. A failed allocation is recorded and the tensor is returned anyway.
CpuBufferTensor loopTensor(const TensorShape& shape, StorageDataKind dataKind) {
  CpuBufferTensor t;
  EXPECT_TRUE(t.Allocate(GetCpuDevice(), shape, dataKind, TensorLayoutParams{0, 0, 0}, 64));
  return t;
}

// Values that find the faults: the extremes, -1, 0 and for floats NaN,
// signed zeros and infinities, among small random ones.
template <class T>
T randomValue(std::mt19937& rng) {
  std::uniform_int_distribution<int> pick(0, 9);
  const int p = pick(rng);
  if constexpr (std::is_floating_point_v<T>) {
    // The upper bound of the index below must follow the length of this list: 8 entries, so 0 to
    // 7. 3e38 is there because doubling it overflows a float to infinity.
    const T specials[] = {std::numeric_limits<T>::quiet_NaN(), 0.0f, -0.0f, std::numeric_limits<T>::infinity(),
                          -std::numeric_limits<T>::infinity(), 1.0f, -1.0f, 3e38f};
    if (p < 3) return specials[std::uniform_int_distribution<int>(0, 7)(rng)];
    // Gives -10 to 10 in steps of 0.25, which a float holds exactly.
    return static_cast<T>(std::uniform_int_distribution<int>(-40, 40)(rng)) / 4.0f;
  } else if constexpr (std::is_signed_v<T>) {
    // These can meet as minimum / -1, x / 0 and maximum + 1, the integer cases where plain C++ has
    // no defined result.
    const T specials[] = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), -1, 0, 1, 2};
    if (p < 3) return specials[std::uniform_int_distribution<int>(0, 5)(rng)];
    return static_cast<T>(std::uniform_int_distribution<int>(-9, 9)(rng));
  } else {
    // Besides the maximum and 0x81, which has the top and bottom bit of a byte set, these are
    // shift counts on both sides of 8, 32 and 64, where the rule for large counts takes over.
    const T specials[] = {std::numeric_limits<T>::max(), 0, 1, 0x81, 7, 8, 31, 32, 63, 64, 65};
    if (p < 4) return specials[std::uniform_int_distribution<int>(0, 10)(rng)];
    return static_cast<T>(std::uniform_int_distribution<int>(0, 255)(rng));
  }
}

// A pair of operand shapes whose broadcast has `rank` dims: each operand
// drops some leading dims and has 1 where it broadcasts.
void shapePair(std::mt19937& rng, int32_t rank, bool lhsScalar, bool rhsScalar, TensorShape& lhs, TensorShape& rhs) {
  // Dims start at 2, so a 1 in an operand always comes from broadcasting or a scalar. The smaller
  // limit above rank 4 bounds the tensors: at most 3^8 = 6561 elements at rank 8, and 4^4 = 256 at
  // rank 4.
  std::uniform_int_distribution<int32_t> dim(2, rank > 4 ? 3 : 4);
  std::uniform_int_distribution<int32_t> coin(0, 2);
  TensorShape out;
  out.mSize = rank;
  for (int32_t i = 0; i < rank; ++i) out.mDims[i] = dim(rng);
  const auto make = [&](bool scalar, TensorShape& s) {
    // A scalar may have rank 0; other operands have at least one dim.
    const int32_t r = std::uniform_int_distribution<int32_t>(scalar ? 0 : 1, rank)(rng);
    s.mSize = r;
    // Shapes are aligned at their last dim: with rank 4 and r 2, dims 0 and 1 of the operand come
    // from dims 2 and 3 of the output. An operand that is not a scalar gets a 1 with a chance of
    // one in three.
    for (int32_t i = 0; i < r; ++i) s.mDims[i] = scalar || coin(rng) == 0 ? 1 : out.mDims[rank - r + i];
  };
  make(lhsScalar, lhs);
  make(rhsScalar, rhs);
  // One operand keeps the full rank and dims so that the broadcast has them.
  if (!lhsScalar && !rhsScalar) {
    TensorShape& full = coin(rng) == 0 ? lhs : rhs;
    full = out;
  } else if (lhsScalar && rhsScalar) {
    // Two scalars would leave the rank of the result to chance, so the right one gets `rank` dims
    // of 1.
    rhs.mSize = rank;
    for (int32_t i = 0; i < rank; ++i) rhs.mDims[i] = 1;
  } else {
    (lhsScalar ? rhs : lhs) = out;
  }
}

// Writes the whole mDims array whatever the rank, so a shape record has a fixed size and the
// reader uses the rank to know how many dims count.
void writeShape(std::ofstream& out, const TensorShape& s) {
  const uint32_t rank = static_cast<uint32_t>(s.Dim());
  out.write(reinterpret_cast<const char*>(&rank), 4);
  out.write(reinterpret_cast<const char*>(s.mDims), sizeof s.mDims);
}

// Raw elements without a length: the reader has to work out the size from the shape and the
// element kind written earlier in the record.
void writeTensor(std::ofstream& out, const CpuBufferTensor& t) {
  out.write(reinterpret_cast<const char*>(t.Data()),
            static_cast<std::streamsize>(t.mShape.Count()) * GetDataKindSize(t.mDataKind));
}

// `T` must be the C++ type of `dataKind`, because the buffers are filled through a cast to it.
// Each kind gives 11 cases, 3 with scalars and 8 for ranks 1 to 8, and the total is returned for
// the failure message.
template <class T>
int runCases(std::ofstream& file, std::mt19937& rng, StorageDataKind dataKind, const std::vector<uint32_t>& kinds) {
  int cases = 0;
  for (const uint32_t k : kinds) {
    const StorageDataKind outKind = IsCompareBinaryKind(k) ? StorageDataKind::U8 : dataKind;
    // Scalar left, scalar right, both; then ranks 1..4 (the row loop) and
    // 5..8 (the iterator).
    struct Pattern {
      int32_t rank;
      bool lhsScalar, rhsScalar;
    };
    std::vector<Pattern> patterns{{3, true, false}, {6, false, true}, {2, true, true}};
    for (int32_t rank = 1; rank <= 8; ++rank) patterns.push_back({rank, false, false});
    for (const Pattern& p : patterns) {
      TensorShape ls, rs;
      shapePair(rng, p.rank, p.lhsScalar, p.rhsScalar, ls, rs);
      CpuBufferTensor lhs = loopTensor(ls, dataKind), rhs = loopTensor(rs, dataKind);
      for (int32_t i = 0; i < ls.Count(); ++i) reinterpret_cast<T*>(lhs.Data())[i] = randomValue<T>(rng);
      for (int32_t i = 0; i < rs.Count(); ++i) reinterpret_cast<T*>(rhs.Data())[i] = randomValue<T>(rng);
      TensorShape os;
      // Works out the broadcast shape apart from the kernel. A missing leading dim counts as 1,
      // and the larger dim wins, since the two are equal or one of them is 1: {3, 1} with {2, 3,
      // 4} gives {2, 3, 4}.
      const int32_t rank = ls.Dim() > rs.Dim() ? ls.Dim() : rs.Dim();
      os.mSize = rank;
      for (int32_t i = 0; i < rank; ++i) {
        const int32_t a = i - (rank - ls.Dim()) >= 0 ? ls[i - (rank - ls.Dim())] : 1;
        const int32_t b = i - (rank - rs.Dim()) >= 0 ? rs[i - (rank - rs.Dim())] : 1;
        os.mDims[i] = a > b ? a : b;
      }
      CpuBufferTensor out = loopTensor(os, outKind);
      uref::ImplRefBinary impl{static_cast<int32_t>(k)};
      // A refused case is recorded as a failure but still written, so the file and the count stay
      // in step.
      EXPECT_TRUE(impl.Run(out, lhs, rhs)) << "kind " << k << " rank " << p.rank;
      // A record is this header, the three shapes, then the data of left, right and output. The
      // script reads the same order, so the two must change together.
      const uint32_t header[3] = {k, static_cast<uint32_t>(dataKind), static_cast<uint32_t>(outKind)};
      file.write(reinterpret_cast<const char*>(header), sizeof header);
      writeShape(file, ls);
      writeShape(file, rs);
      writeShape(file, os);
      writeTensor(file, lhs);
      writeTensor(file, rhs);
      writeTensor(file, out);
      ++cases;
    }
  }
  return cases;
}

TEST(BinaryLoopsTest, RandomShapePairsOfEveryKindAndTypeMatchNumpy) {
  std::vector<uint32_t> arithmetic, compare, bitwise;
  // Sorts every kind into exactly one group, so a kind added to the enum is covered without a
  // change here; one that is neither compare nor bitwise is taken as arithmetic.
  for (uint32_t k = 0; k < BinaryKindCount; ++k) {
    (IsCompareBinaryKind(k) ? compare : IsBitwiseBinaryKind(k) ? bitwise : arithmetic).push_back(k);
  }
  std::vector<uint32_t> signedKinds = arithmetic;
  signedKinds.insert(signedKinds.end(), compare.begin(), compare.end());
  vantel::testing::TempDir dir;
  int cases = 0;
  {
    // The inner block closes the stream, and so flushes it, before the script opens the file.
    std::ofstream file(dir.file("cases.bin"), std::ios::binary);
    std::mt19937 rng(201);
    // The signed and float types get the arithmetic and compare kinds, the unsigned ones the
    // bitwise kinds.
    cases += runCases<int32_t>(file, rng, StorageDataKind::S32, signedKinds);
    cases += runCases<int64_t>(file, rng, StorageDataKind::S64, signedKinds);
    cases += runCases<float>(file, rng, StorageDataKind::Fp32, signedKinds);
    cases += runCases<uint8_t>(file, rng, StorageDataKind::U8, bitwise);
    cases += runCases<uint32_t>(file, rng, StorageDataKind::U32, bitwise);
    cases += runCases<uint64_t>(file, rng, StorageDataKind::U64, bitwise);
  }
  const auto check = vantel::testing::runProcess(
      {"/usr/bin/python3", std::string(DRAV_CPU_TEST_SCRIPTS) + "/binary_reference.py", dir.file("cases.bin")});
  // The script's exit status is the verdict; its output is shown with the failure.
  EXPECT_EQ(check.status, 0) << cases << " cases\n" << check.out << check.err;
  std::printf("%s", check.out.c_str());
}

// Runs one element through the arithmetic group and returns the value; a kind that the group
// refuses fails the test here.
template <class T>
T arith(K k, T a, T b) {
  T out{};
  EXPECT_TRUE(ArithmeticElement<T>(kind(k), a, b, out));
  return out;
}

template <class T>
uint8_t cmp(K k, T a, T b) {
  // 9 is neither of the two flags, so an output left unwritten cannot pass as 0 or 1.
  uint8_t out = 9;
  EXPECT_TRUE(CompareElement<T>(kind(k), a, b, out));
  return out;
}

template <class T>
T bits(K k, T a, T b) {
  T out{};
  EXPECT_TRUE(BitwiseElement<T>(kind(k), a, b, out));
  return out;
}

TEST(BinaryLoopsTest, NamedCasesAndTheDefinedIntegerFaults) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const int32_t min32 = std::numeric_limits<int32_t>::min();
  const int64_t min64 = std::numeric_limits<int64_t>::min();
  EXPECT_EQ(arith<int32_t>(K::Add, 2147483647, 1), min32);
  // Integer division cuts toward zero: -3.5 becomes -3, and the mean of -3 and 0 becomes -1 on the
  // next line.
  EXPECT_EQ(arith<int32_t>(K::Div, -7, 2), -3);
  EXPECT_EQ(arith<int32_t>(K::Mean, -3, 0), -1);
  // The sum comes first and wraps to -2147483648, and half of that is -1073741824. The float case
  // below likewise overflows to infinity before the halving.
  EXPECT_EQ(arith<int32_t>(K::Mean, 2147483647, 1), -1073741824);
  EXPECT_EQ(arith<float>(K::Mean, 3e38f, 3e38f), std::numeric_limits<float>::infinity());
  EXPECT_EQ(arith<int32_t>(K::Pow, 2, 10), 1024);
  EXPECT_EQ(arith<int32_t>(K::Pow, 2, -1), 0);
  // A NaN on either side gives way to the other operand, so both orders are checked.
  EXPECT_EQ(arith<float>(K::Max, nan, 1.0f), 1.0f);
  EXPECT_EQ(arith<float>(K::Max, 1.0f, nan), 1.0f);
  // 0.0f == -0.0f is true, so only the sign bit shows which zero came back: Max gives the positive
  // one and Min the negative one, in either order.
  EXPECT_FALSE(std::signbit(arith<float>(K::Max, -0.0f, 0.0f)));
  EXPECT_FALSE(std::signbit(arith<float>(K::Max, 0.0f, -0.0f)));
  EXPECT_TRUE(std::signbit(arith<float>(K::Min, -0.0f, 0.0f)));
  EXPECT_TRUE(std::signbit(arith<float>(K::Min, 0.0f, -0.0f)));
  for (const K k : {K::Equal, K::Greater, K::GreaterEqual, K::Less, K::LessEqual}) {
    EXPECT_EQ(cmp<float>(k, nan, 1.0f), 0) << kind(k);
    EXPECT_EQ(cmp<float>(k, 1.0f, nan), 0) << kind(k);
  }
  EXPECT_EQ(cmp<float>(K::NotEqual, nan, nan), 1);
  EXPECT_EQ(cmp<float>(K::Equal, 0.0f, -0.0f), 1);
  EXPECT_EQ(cmp<int64_t>(K::Less, -1, 0), 1);
  EXPECT_EQ(cmp<int64_t>(K::Greater, -1, 0), 0);
  // 0x81 << 1 is 0x102, and the low byte is 0x02. On the next line a count of 8 is not reduced:
  // 0xFF00 leaves a low byte of 0.
  EXPECT_EQ(bits<uint8_t>(K::BitShiftLeft, 0x81, 1), 0x02);
  EXPECT_EQ(bits<uint8_t>(K::BitShiftLeft, 0xFF, 8), 0);
  EXPECT_EQ(bits<uint8_t>(K::BitShiftRight, 0x80, 7), 1);
  EXPECT_EQ(bits<uint64_t>(K::BitShiftLeft, 1, 63), uint64_t{1} << 63);

  // What would trap or be undefined has a value: x / 0 is 0, the minimum
  // / -1 the minimum, a Pow the type cannot hold the minimum; shift counts
  // of u8 and u32 modulo 32, u64 0 from 64 on.
  EXPECT_EQ(arith<int32_t>(K::Div, 5, 0), 0);
  EXPECT_EQ(arith<int64_t>(K::Div, -5, 0), 0);
  EXPECT_EQ(arith<int32_t>(K::Div, min32, -1), min32);
  EXPECT_EQ(arith<int64_t>(K::Div, min64, -1), min64);
  EXPECT_EQ(arith<int32_t>(K::Pow, 0, -1), min32);
  // 2^31 is one more than the largest int32. On the next line (-2)^31 is the minimum itself, so
  // there the result is exact.
  EXPECT_EQ(arith<int32_t>(K::Pow, 2, 31), min32);
  EXPECT_EQ(arith<int32_t>(K::Pow, -2, 31), min32);
  EXPECT_EQ(arith<int64_t>(K::Pow, 2, 63), min64);
  EXPECT_EQ(arith<int64_t>(K::Pow, 2, 62), int64_t{1} << 62);
  EXPECT_EQ(arith<int32_t>(K::Pow, -8, 0), 1);
  // 33 modulo 32 is 1, so the result is 1 << 1 = 2; two lines down 35 becomes 3, and 8 >> 3 is 1.
  EXPECT_EQ(bits<uint8_t>(K::BitShiftLeft, 1, 33), 2);
  EXPECT_EQ(bits<uint32_t>(K::BitShiftLeft, 1, 33), 2u);
  EXPECT_EQ(bits<uint32_t>(K::BitShiftRight, 8, 35), 1u);
  EXPECT_EQ(bits<uint64_t>(K::BitShiftLeft, 1, 64), 0u);
  // 256 has a low byte of 0, so a count cut to 8 bits would return the value unshifted instead of
  // 0.
  EXPECT_EQ(bits<uint64_t>(K::BitShiftRight, ~uint64_t{0}, 256), 0u);

  // The integer division faults in every loop shape, not only one element.
  const int32_t lhs[4] = {min32, 7, -7, 0};
  const int32_t rhs[4] = {-1, 0, -1, 0};
  int32_t out[4] = {};
  // rhs + 1 makes the second value, 0, the scalar divisor, so the four quotients are x / 0 = 0.
  ASSERT_TRUE(ArithmeticLoopScalarRhs<int32_t>(kind(K::Div), out, lhs, rhs + 1, 4));
  EXPECT_EQ(std::vector<int32_t>(out, out + 4), (std::vector<int32_t>{0, 0, 0, 0}));
  // The scalar is the first value of `lhs`, the minimum, divided by -1, 0, -1 and 0 in turn.
  ASSERT_TRUE(ArithmeticLoopScalarLhs<int32_t>(kind(K::Div), out, lhs, rhs, 4));
  EXPECT_EQ(std::vector<int32_t>(out, out + 4), (std::vector<int32_t>{min32, 0, min32, 0}));
  const TensorShape s4{1, 1, 1, 4};
  TensorStrides dense;
  ASSERT_TRUE(CalcDenseStrides(dense, s4));
  // Here the elements pair up: minimum / -1 stays the minimum, 7 / 0 is 0, -7 / -1 is 7 and 0 / 0
  // is 0. The five-dim walk below must give the same.
  ASSERT_TRUE(ArithmeticLoop4D<int32_t>(kind(K::Div), out, lhs, rhs, s4, dense, dense, dense));
  EXPECT_EQ(std::vector<int32_t>(out, out + 4), (std::vector<int32_t>{min32, 0, 7, 0}));
  const TensorShape s5{1, 1, 1, 1, 4};
  TensorStrides dense5;
  ASSERT_TRUE(CalcDenseStrides(dense5, s5));
  ASSERT_TRUE(ArithmeticLoopND<int32_t>(kind(K::Div), 5, out, lhs, rhs, s5, dense5, s5, dense5, s5, dense5));
  EXPECT_EQ(std::vector<int32_t>(out, out + 4), (std::vector<int32_t>{min32, 0, 7, 0}));
}

TEST(BinaryLoopsTest, AKindOutsideTheGroupWritesNothing) {
  // The outputs start at 7, a value that shows whether a refused call wrote to them.
  int32_t a[2] = {1, 2}, b[2] = {3, 4}, out[2] = {7, 7};
  EXPECT_FALSE(ArithmeticLoopScalarLhs<int32_t>(kind(K::And), out, a, b, 2));
  EXPECT_FALSE(ArithmeticLoopScalarRhs<int32_t>(kind(K::Equal), out, a, b, 2));
  // BinaryKindCount is one past the last kind, so it belongs to no group.
  EXPECT_FALSE(ArithmeticLoopScalarRhs<int32_t>(BinaryKindCount, out, a, b, 2));
  uint8_t flags[2] = {7, 7};
  EXPECT_FALSE(CompareLoopScalarRhs<int32_t>(kind(K::Add), flags, a, b, 2));
  uint32_t u[2] = {1, 2}, uo[2] = {7, 7};
  EXPECT_FALSE(BitwiseLoopScalarRhs<uint32_t>(kind(K::Mul), uo, u, u, 2));
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(flags[0], 7);
  EXPECT_EQ(uo[0], 7u);
  // The iterator walk refuses an output without elements.
  const TensorShape empty{1, 1, 0, 1, 1};
  TensorStrides strides;
  EXPECT_FALSE(ArithmeticLoopND<int32_t>(kind(K::Add), 5, out, a, b, empty, strides, empty, strides, empty, strides));
}

}  // namespace
}  // namespace drav::cpu
