// Byte layouts of the player host's RPC records, against cereal and by hand.
#include <cereal/archives/binary.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "apps/player/rpctypes/PlayerParam.h"
#include "apps/player/rpctypes/QRScanResultRpc.h"
#include "base/rpc/Archive.h"

namespace {

// Pins the byte layout of the RPC records. Each record is written by the project's archive and by
// cereal, the two strings must be equal, and reading the bytes back must restore the record.
// Hand-computed sizes and offsets catch a reordered field, which would change both writers alike.
template <class T>
std::string ours(const T& v) {
  std::string out;
  rpc::OutputArchive ar(out);
  ar(v);
  return out;
}

template <class T>
std::string viaCereal(const T& v) {
  std::ostringstream os;
  {
    cereal::BinaryOutputArchive ar(os);
    ar(v);
  }
  return os.str();
}

template <class T>
T readOurs(const std::string& bytes) {
  T v{};
  rpc::InputArchive ar(bytes.data(), bytes.size());
  ar(v);
  // Leftover bytes would mean that reading and writing disagree on the fields, even if the values
  // match.
  EXPECT_EQ(ar.remaining(), 0u);
  return v;
}

TEST(PlayerRpcTypesTest, PlayerParamFieldsInWireOrder) {
  vantel_rpc::PlayerParam p;
  EXPECT_EQ(p.playerId, -1);
  EXPECT_EQ(p.volume, 100.0f);
  EXPECT_EQ(p.speedRatio, 1.0f);

  p = {3, u"m1", u"/v.mp4", 1 << 20, true, false, true, false, 0x1234, 55.5f, true, 1.5f, 7, -8};
  const std::string bytes = ours(p);
  EXPECT_EQ(bytes, viaCereal(p));
  // 4 + (8+4) + (8+12) + 8 + 4 bools + 4 + 4 + 1 + 4 + 4 + 4
  ASSERT_EQ(bytes.size(), 4u + 12 + 20 + 8 + 4 + 4 + 4 + 1 + 4 + 4 + 4);
  // The literal is split because a hex escape takes in all hex digits that follow: "\x00" joined
  // to "1" would be one escape. The explicit length keeps the zero bytes.
  const std::string head("\x03\x00\x00\x00" "\x02\x00\x00\x00\x00\x00\x00\x00" "m\x00" "1\x00", 16);
  EXPECT_EQ(bytes.substr(0, 16), head);
  // The bools start at 4 + 12 + 20 + 8 = 44, after the id, both strings and the file size.
  EXPECT_EQ(bytes.substr(44, 4), std::string("\x01\x00\x01\x00", 4)) << "the four bools";
  EXPECT_EQ(bytes.substr(48, 4), std::string("\x34\x12\x00\x00", 4)) << "window handle";
  EXPECT_EQ(readOurs<vantel_rpc::PlayerParam>(bytes), p);
}

TEST(PlayerRpcTypesTest, ScanResultIsACountedListOfItems) {
  vantel_rpc::QRScanResultRpc none;
  // An empty list is just its 64-bit count of zero.
  EXPECT_EQ(ours(none), std::string(8, '\0'));

  vantel_rpc::QRScanResultRpc r{{{"https://x", 11, 10.5, 20.25}, {"", -1, 0, 0}}};
  const std::string bytes = ours(r);
  EXPECT_EQ(bytes, viaCereal(r));
  EXPECT_EQ(bytes.size(), 8u + (8 + 9 + 4 + 8 + 8) + (8 + 0 + 4 + 8 + 8));
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x02\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(readOurs<vantel_rpc::QRScanResultRpc>(bytes), r);

  // A count that promises more items than bytes follow is refused up front.
  std::string lying = std::string("\xff\xff\xff\xff\xff\xff\xff\x0f", 8) + bytes.substr(8);
  // The count reads as 0x0fffffffffffffff, while only two items follow.
  rpc::InputArchive ar(lying.data(), lying.size());
  vantel_rpc::QRScanResultRpc out;
  EXPECT_THROW(ar(out), rpc::ArchiveError);
}

}  // namespace
