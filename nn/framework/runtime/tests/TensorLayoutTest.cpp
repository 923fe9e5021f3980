/*
 * Pins down the layout kind tables and the functions built on them: names, ranks, canonical kinds,
 * channel axes, physical shapes, axis permutations and the layout lists of operators. Most checks
 * are tables of inputs and expected results walked by a loop, with the kind or the case name added
 * to the failure text. The permutations are also written to a file and handed to a Python script,
 * which applies them to real arrays. Values outside the enum are cast in on purpose to test the
 * range checks.
 */
#include "nn/framework/runtime/TensorLayout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nn/framework/runtime/PhyscLayout.h"
#include "nn/framework/runtime/tests/RuntimeTestSupport.h"
#include "support/testing/TempDir.h"

namespace drav {
namespace {

using K = TensorLayoutKind;

// The three arrays are indexed by the numeric value of the kind, so their order must follow the
// enum. A new kind needs an entry in each of them, or the loop reads past their ends.
TEST(TensorLayoutTest, KindTables) {
  const char* names[] = {"NoLayout", "NCW",     "NWC",     "NxWCc4",  "NCWcB", "NWCc4",  "NCHW",
                         "NHWC",     "NHxWCc4", "HNxWCc4", "HCxWNc4", "NTHW4", "NCHWcB", "NHWCc4",
                         "NCDHW",    "NDHWC",   "NCS",     "NSC",     "NCScB", "NSCcB"};
  // The blocked kinds at 4, 5, 12 and 13 have one dim more than their canonical kind, for the
  // block. The kinds from 16 on report 0 because they do not fix a rank.
  const int32_t ranks[] = {0, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 0, 0, 0, 0};
  // Each entry is itself a kind number: index 12, NCHWcB, holds 6, which is NCHW, and index 13,
  // NHWCc4, holds 7, which is NHWC.
  const int32_t canonical[] = {0, 1, 2, 1, 1, 2, 6, 7, 6, 6, 6, 6, 6, 7, 14, 15, 16, 17, 16, 17};
  for (int32_t k = 0; k < TensorLayoutKindCount; ++k) {
    const auto kind = static_cast<K>(k);
    EXPECT_STREQ(GetLayoutKindName(kind), names[k]);
    EXPECT_EQ(GetLayoutRank(kind), ranks[k]) << names[k];
    EXPECT_EQ(static_cast<int32_t>(GetCanonicalLayoutKind(kind)), canonical[k]) << names[k];
    EXPECT_EQ(IsBlockedLayoutKind(kind), k == 4 || k == 5 || k == 12 || k == 13 || k == 18 || k == 19) << names[k];
  }
  // The first value past the table and a negative one, so both ends of the range check are
  // covered.
  EXPECT_STREQ(GetLayoutKindName(static_cast<K>(20)), "Invalid");
  EXPECT_STREQ(GetLayoutKindName(static_cast<K>(-1)), "Invalid");

  struct Channel {
    K kind;
    int32_t rank;
    int32_t axis;
  };
  // The rank matters for NSC, whose channel axis is the last one: rank 6 gives axis 5. NCS keeps
  // axis 1. The blocked NCHWcB and NoLayout give -1.
  const Channel channels[] = {{K::NCHW, 4, 1}, {K::NHWC, 4, 3},    {K::NDHWC, 5, 4},     {K::NCS, 3, 1},
                              {K::NSC, 6, 5},  {K::NCHWcB, 5, -1}, {K::NoLayout, 0, -1}, {K::NWC, 3, 2}};
  for (const Channel& k : channels) EXPECT_EQ(GetChannelAxis(k.kind, k.rank), k.axis) << GetLayoutKindName(k.kind);

  struct ForRank {
    int32_t rank;
    K family;
    K kind;
  };
  // The family names a style and the rank picks the member: NCHW becomes NCW at rank 3 and NCDHW
  // at rank 5. Where the family has no member of that rank the answer is NoLayoutKindForRank.
  const ForRank forRank[] = {
      {3, K::NCHW, K::NCW},
      {4, K::NCHW, K::NCHW},
      {5, K::NCHW, K::NCDHW},
      {3, K::NHWC, K::NWC},
      {5, K::NHWC, K::NDHWC},
      {3, K::NHxWCc4, K::NxWCc4},
      {4, K::HNxWCc4, K::HNxWCc4},
      {5, K::HNxWCc4, NoLayoutKindForRank},
      {3, K::NCHWcB, K::NCWcB},
      {4, K::NHWCc4, K::NHWCc4},
      {3, K::NHWCc4, K::NWCc4},
      {2, K::NCHW, NoLayoutKindForRank},
      {4, K::NCS, NoLayoutKindForRank},
  };
  for (const ForRank& k : forRank) {
    EXPECT_EQ(GetLayoutKindForRank(k.rank, k.family), k.kind) << k.rank << " " << GetLayoutKindName(k.family);
  }

  int32_t channelsOut = 0;
  EXPECT_TRUE(GetLayoutChannelCount(channelsOut, K::NHWC, TensorShape{1, 7, 9, 5}));
  EXPECT_EQ(channelsOut, 5);
  // A blocked kind's logical shape is in its canonical order.
  EXPECT_TRUE(GetLayoutChannelCount(channelsOut, K::NCHWcB, TensorShape{1, 6, 7, 9}));
  EXPECT_EQ(channelsOut, 6);
  // NoLayout has no channel axis, and in the next call axis 1 of NCHW lies outside a shape of rank
  // 1.
  EXPECT_FALSE(GetLayoutChannelCount(channelsOut, K::NoLayout, TensorShape{1, 6, 7, 9}));
  EXPECT_FALSE(GetLayoutChannelCount(channelsOut, K::NCHW, TensorShape{1}));
}

TEST(TensorLayoutTest, PhysicalShapes) {
  struct Case {
    TensorShape logical;
    K target;
    K source;
    int32_t block;
    bool ok;
    TensorShape physical;
  };
  const TensorShape nchw{1, 5, 7, 9};
  // Blocking rounds the channels up: 5 channels in blocks of 4 need 2 blocks, so {1, 5, 7, 9}
  // becomes {1, 2, 7, 9, 4}. The cB kinds take the block size from the argument and fail when it
  // is 0, while the c4 kinds use 4 even then. A target of another rank family is refused, and an
  // empty logical shape stays empty.
  const Case cases[] = {
      {nchw, K::NCHWcB, K::NCHW, 4, true, {1, 2, 7, 9, 4}},
      {nchw, K::NHWCc4, K::NCHW, 0, true, {1, 7, 9, 2, 4}},
      {nchw, K::NHWC, K::NCHW, 0, true, {1, 7, 9, 5}},
      {nchw, K::NCDHW, K::NCHW, 0, false, {}},
      {nchw, K::NCHW, K::NCHW, 0, true, nchw},
      {nchw, K::NoLayout, K::NCHW, 0, true, nchw},
      {nchw, K::NTHW4, K::NCHW, 0, true, nchw},
      {nchw, K::NCHWcB, K::NCHW, 0, false, {}},
      {{1, 7, 9, 5}, K::NCHW, K::NHWC, 0, true, nchw},
      {{2, 6, 10}, K::NWC, K::NCW, 0, true, {2, 10, 6}},
      {{2, 6, 10}, K::NCWcB, K::NCW, 4, true, {2, 2, 10, 4}},
      {{2, 6, 10}, K::NCWcB, K::NCW, 0, false, {}},
      {{2, 10, 6}, K::NWCc4, K::NWC, 0, true, {2, 10, 2, 4}},
      {{2, 6, 10}, K::NCHW, K::NCW, 0, false, {}},
      {{}, K::NHWC, K::NCHW, 0, true, {}},
      {nchw, static_cast<K>(20), K::NCHW, 0, false, {}},
      {{1, 2, 3, 4, 5}, K::NDHWC, K::NCDHW, 0, false, {}},
      // The source's axes must fall within the logical rank.
      {{1, 5, 7}, K::NHWC, K::NCHW, 0, false, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(GetLayoutKindName(k.source)) + " -> " + GetLayoutKindName(k.target));
    TensorShape out;
    EXPECT_EQ(CalcPhysicalShape(out, k.logical, k.target, k.source, k.block), k.ok);
    // The output is compared only after success; a failed call promises nothing about it here.
    if (k.ok) {
      EXPECT_EQ(out, k.physical);
    }
  }
}

// The documented orders, and for every pair of canonical kinds of equal
// rank numpy's transpose by the order turns one stored array into the other.
TEST(TensorLayoutTest, PermutationsMoveArraysBetweenLayouts) {
  std::vector<int32_t> order;
  ASSERT_TRUE(CalcLayoutPermutation(order, K::NCHW, K::NHWC));
  // Entry i names the source axis that becomes target axis i, so NHWC takes axes 0, 2, 3 and 1 of
  // NCHW.
  EXPECT_EQ(order, (std::vector<int32_t>{0, 2, 3, 1}));
  ASSERT_TRUE(CalcLayoutPermutation(order, K::NHWC, K::NCHW));
  EXPECT_EQ(order, (std::vector<int32_t>{0, 3, 1, 2}));
  EXPECT_FALSE(CalcLayoutPermutation(order, K::NCS, K::NSC));
  // Identical kinds without a fixed rank succeed with an empty order, as there is no axis count to
  // list. Between NCS and NSC the order would depend on the rank, so that call fails.
  EXPECT_TRUE(CalcLayoutPermutation(order, K::NSC, K::NSC));
  EXPECT_TRUE(order.empty());
  EXPECT_FALSE(CalcLayoutPermutation(order, K::NCHW, K::NCDHW)) << "ranks differ";
  EXPECT_FALSE(CalcLayoutPermutation(order, K::NCHW, K::NHxWCc4)) << "not canonical";
  EXPECT_FALSE(CalcLayoutPermutation(order, K::NoLayout, K::NoLayout));

  const K canonical[] = {K::NCW, K::NWC, K::NCHW, K::NHWC, K::NCDHW, K::NDHWC};
  vantel::testing::TempDir dir("drav-layout-");
  std::ofstream list(dir.file("orders.txt"));
  int pairs = 0;
  for (K from : canonical) {
    for (K to : canonical) {
      if (GetLayoutRank(from) != GetLayoutRank(to)) continue;
      ASSERT_TRUE(CalcLayoutPermutation(order, from, to));
      list << GetLayoutKindName(from) << ' ' << GetLayoutKindName(to);
      for (int32_t v : order) list << ' ' << v;
      list << '\n';
      ++pairs;
    }
  }
  // Closing flushes the stream, so the script started below sees the complete list.
  list.close();
  // Three ranks with two kinds each give 2 * 2 ordered pairs per rank, 12 together, the identity
  // pairs included.
  EXPECT_EQ(pairs, 12);
  const auto check = test::runReferenceScript("tensor_reference.py", {"permute", dir.file("orders.txt")});
  EXPECT_EQ(check.status, 0) << check.describe();
}

TEST(TensorLayoutTest, OperatorLayoutLists) {
  std::ostringstream text;
  FormatPhyscLayout(text, {K::NCHW, DeviceKind::CPU, StorageDataKind::Fp32});
  // The separator is written while the arguments are evaluated, so it lands between the two
  // layouts. The numbers are outside their enums and must print as Invalid.
  FormatPhyscLayout(text << "; ", {static_cast<K>(25), static_cast<DeviceKind>(9), StorageDataKind{13}});
  EXPECT_EQ(text.str(), "NCHW (CPU, fp32); Invalid (Invalid, Invalid)");

  using L = std::vector<DnnPhyscLayout>;
  const DnnPhyscLayout none{K::NoLayout, DeviceKind::CPU, StorageDataKind::Fp32};
  const DnnPhyscLayout nchw{K::NCHW, DeviceKind::CPU, StorageDataKind::Fp32};
  const DnnPhyscLayout nhwc{K::NHWC, DeviceKind::CPU, StorageDataKind::Fp16};
  // Entries with NoLayout do not count against the kind, and an empty list passes because nothing
  // in it differs.
  EXPECT_TRUE(AllLayoutKindsAre(K::NCHW, L{nchw, none}));
  EXPECT_FALSE(AllLayoutKindsAre(K::NCHW, L{nchw, nhwc}));
  EXPECT_TRUE(AllLayoutKindsAre(K::NHWC, L{}));

  struct Case {
    const char* what;
    L in;
    L out;
    K newKind;
    K reference;
    bool ok;
    L inAfter;
    L outAfter;
  };
  const DnnPhyscLayout nhwcFp32{K::NHWC, DeviceKind::CPU, StorageDataKind::Fp32};
  // Only the kind changes in a converted entry; device and data kind stay, which is why the fp32
  // input becomes nhwcFp32 and not nhwc. NoLayout entries are left alone. In the failing rows both
  // lists must come back untouched.
  const Case cases[] = {
      {"inputs move, outputs already there", L{nchw, none}, L{nhwc}, K::NHWC, K::NCHW, true, L{nhwcFp32, none},
       L{nhwc}},
      {"nothing to change", L{nhwc, none}, L{nhwc}, K::NHWC, K::NCHW, true, L{nhwc, none}, L{nhwc}},
      {"ranks differ", L{nchw}, L{nchw}, K::NDHWC, K::NCHW, false, L{nchw}, L{nchw}},
      {"reference out of range", L{nchw}, L{nchw}, K::NHWC, static_cast<K>(20), false, L{nchw}, L{nchw}},
      {"new kind out of range", L{nchw}, L{nchw}, static_cast<K>(20), K::NCHW, false, L{nchw}, L{nchw}},
      {"no reference with a new kind", L{nchw}, L{nchw}, K::NHWC, K::NoLayout, false, L{nchw}, L{nchw}},
  };
  for (const Case& k : cases) {
    // The conversion edits its lists in place, so it gets copies and the table keeps the
    // originals.
    L in = k.in;
    L out = k.out;
    EXPECT_EQ(ConvertPhyscLayoutKinds(in, out, k.newKind, k.reference), k.ok) << k.what;
    EXPECT_EQ(in, k.inAfter) << k.what;
    EXPECT_EQ(out, k.outAfter) << k.what;
  }
}

}  // namespace
}  // namespace drav
