// The hand-written archive against cereal's binary archives, the independent
// reference for the byte layout.
#include "base/rpc/Archive.h"

#include <cereal/archives/binary.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "base/rpc/Base64.h"
#include "base/rpc/RpcResult.h"
#include "support/Hex.h"

namespace {

using rpc::ArchiveError;
using rpc::InputArchive;
using rpc::OutputArchive;

// Makes a failed comparison print readable digits instead of raw bytes.
std::string hex(const std::string& bytes) { return support::encodeHexLower(bytes); }

// A record with one serialize template that both libraries call, so the two sides cannot differ in
// field order. The defaulted comparison is what checkAgainstCereal uses on the values read back.
struct Item {
  std::string data;
  int32_t format = 0;
  double x = 0, y = 0;
  template <class A>
  void serialize(A& ar) {
    ar(data, format, x, y);
  }
  bool operator==(const Item&) const = default;
};

// Writes the values one after another into one string, with nothing between them, which is how a
// request is laid out: name first, then the arguments.
template <class... T>
std::string ours(const T&... v) {
  std::string out;
  OutputArchive ar(out);
  ar(v...);
  return out;
}

template <class... T>
std::string cerealBytes(const T&... v) {
  // The inner scope destroys the archive before the stream is read, since cereal promises complete
  // output only from then on.
  std::ostringstream os;
  {
    cereal::BinaryOutputArchive ar(os);
    ar(v...);
  }
  return os.str();
}

// Both writers give the same bytes; each reader reads the other's bytes back.
template <class T>
void checkAgainstCereal(const T& value, const char* what) {
  // Equal bytes alone would not test the readers, so each one also decodes the other library's
  // output. The remaining() check catches a reader that gets the right value but leaves bytes
  // behind, which would shift whatever follows in a longer record.
  const std::string a = ours(value);
  const std::string b = cerealBytes(value);
  EXPECT_EQ(hex(a), hex(b)) << what;

  T back{};
  InputArchive in(b.data(), b.size());
  in(back);
  EXPECT_TRUE(back == value) << what;
  EXPECT_EQ(in.remaining(), 0u) << what;

  T viaCereal{};
  std::istringstream is(a);
  cereal::BinaryInputArchive car(is);
  car(viaCereal);
  EXPECT_TRUE(viaCereal == value) << what;
}

TEST(ArchiveTest, EveryValueTypeMatchesCereal) {
  checkAgainstCereal(true, "bool true");
  checkAgainstCereal(false, "bool false");
  // -2 as int8 and 0xfe as uint8 are both the single byte fe; a writer that widened small integers
  // or printed them as text would fail here.
  checkAgainstCereal(int8_t{-2}, "int8");
  checkAgainstCereal(uint8_t{0xfe}, "uint8");
  checkAgainstCereal(int16_t{-2}, "int16");
  checkAgainstCereal(int32_t{-123456789}, "int");
  checkAgainstCereal(uint32_t{0xdeadbeef}, "unsigned int");
  checkAgainstCereal(int64_t{std::numeric_limits<int64_t>::min()}, "int64 min");
  checkAgainstCereal(uint64_t{0x0102030405060708}, "uint64");
  checkAgainstCereal(100.0f, "float");
  checkAgainstCereal(-0.1, "double");
  checkAgainstCereal(std::string(), "empty narrow string");
  checkAgainstCereal(std::string("ipc_seekToAsync"), "narrow string");
  // The explicit length 4 keeps the text after the embedded NUL; built from the literal alone the
  // string would end after "a".
  checkAgainstCereal(std::string("a\0b\xff", 4), "narrow string with NUL and high bytes");
  checkAgainstCereal(std::u16string(), "empty wide string");
  // Six code units: three ASCII characters, one for U+4E2D and two for U+1F600. The count on the
  // wire is therefore 6 and the text takes 8 + 12 = 20 bytes.
  checkAgainstCereal(std::u16string(u"C:\\\u4e2d\U0001F600"), "wide string with a surrogate pair");
  checkAgainstCereal(std::vector<uint8_t>{0, 1, 255}, "byte vector");
  checkAgainstCereal(std::vector<uint8_t>{}, "empty byte vector");
  checkAgainstCereal(rpc::SizePair{1920, -1}, "size pair");
  checkAgainstCereal(rpc::WindowHandle{0x00010203}, "window handle");
  checkAgainstCereal(Item{"QR", 11, 0.5, -2.25}, "record");
  checkAgainstCereal(std::vector<Item>{{"a", 1, 1, 2}, {"", -1, 0, 0}}, "vector of records");
  checkAgainstCereal(std::vector<int32_t>{1, -1, 65536}, "vector of ints");
}

TEST(ArchiveTest, SizesOfTheBasicForms) {
  EXPECT_EQ(hex(ours(std::string())), "0000000000000000") << "empty narrow string is 8 zero bytes";
  EXPECT_EQ(hex(ours(std::u16string())), "0000000000000000") << "empty wide string is 8 zero bytes";
  // The count is in code units, 3, not in bytes, 6. Units are little-endian, so U+4E2D appears as
  // 2d 4e.
  EXPECT_EQ(hex(ours(std::u16string(u"ab\u4e2d"))), "0300000000000000" "6100" "6200" "2d4e")
      << "3 code units take 14 bytes";
  EXPECT_EQ(hex(ours(rpc::SizePair{2, 3})), "0200000003000000");
}

TEST(ArchiveTest, WorkedExampleRequestAndReply) {
  const std::string request = ours(std::string("ipc_setAudioMute"), int32_t{3}, true);
  // 8 bytes of count, 16 of name, 4 for the int32 and 1 for the bool make 29.
  ASSERT_EQ(request.size(), 29u);
  EXPECT_EQ(hex(request), "1000000000000000" + hex("ipc_setAudioMute") + "03000000" + "01");
  EXPECT_EQ(request, cerealBytes(std::string("ipc_setAudioMute"), int32_t{3}, true));

  std::string reply;
  OutputArchive ar(reply);
  rpc::writeReply(ar, rpc::RpcResult<void>{});
  // 2 bytes of errCode, 8 for the empty errMsg and 1 for the 8-bit zero that stands in for a void
  // value make 11. Base64 turns 11 bytes into four groups, 16 characters with one '=' at the end.
  ASSERT_EQ(reply.size(), 11u);
  EXPECT_EQ(hex(reply), "0000" "0000000000000000" "00");
  EXPECT_EQ(reply, cerealBytes(int16_t{0}, std::string(), int8_t{0}));
  const std::string text = rpc::base64_encode(reinterpret_cast<const unsigned char*>(reply.data()), reply.size());
  EXPECT_EQ(text.size(), 16u);
  EXPECT_EQ(text, "AAAAAAAAAAAAAAA=");
}

TEST(ArchiveTest, RepliesCarryTheValueOnlyOnSuccess) {
  std::string failed;
  OutputArchive a(failed);
  // The 77 must not reach the wire: the record is 2 + 8 + 20 = 30 bytes and stops after the
  // message.
  rpc::writeReply(a, rpc::RpcResult<int32_t>{1, "function not bind: x", 77});
  EXPECT_EQ(failed, cerealBytes(int16_t{1}, std::string("function not bind: x"))) << "ends after errMsg";

  std::string ok;
  OutputArchive b(ok);
  rpc::writeReply(b, rpc::RpcResult<int64_t>{0, "", -5});
  EXPECT_EQ(ok, cerealBytes(int16_t{0}, std::string(), int64_t{-5}));

  rpc::RpcResult<int64_t> back;
  InputArchive in(ok.data(), ok.size());
  rpc::readReply(in, back);
  EXPECT_EQ(back.value, -5);

  // Starts with the default value 0, so the last check shows that readReply returned before
  // touching value.
  rpc::RpcResult<int64_t> fromFailed;
  InputArchive in2(failed.data(), failed.size());
  rpc::readReply(in2, fromFailed);
  EXPECT_EQ(fromFailed.errCode, 1);
  EXPECT_EQ(fromFailed.errMsg, "function not bind: x");
  EXPECT_EQ(fromFailed.value, 0) << "no value is read after a failure code";
}

// Counts are checked before anything is allocated: under the address sanitizer
// an attempt to allocate what these counts claim would abort the test.
TEST(ArchiveTest, LyingCountsFailBeforeAllocating) {
  // Puts an 8-byte count in front of tail filler bytes, so the count can claim more than is there.
  auto withCount = [](uint64_t count, size_t tail) {
    std::string b = ours(count);
    return b + std::string(tail, 'x');
  };
  const uint64_t huge = std::numeric_limits<uint64_t>::max();
  // The cases sit at the edges of the size check. 2^63 wide units times 2 wraps to 0 in 64 bits,
  // so a check that multiplies without care would accept it. 3 wide units need 6 bytes and get 5;
  // 3 ints need 12 and get 11. The last case has 5 of the 8 count bytes.
  struct Case {
    const char* what;
    std::string bytes;
    int kind;  // 0 string, 1 wide, 2 byte vector, 3 vector of records, 4 vector of ints
  } cases[] = {
      {"string count 2^64-1", withCount(huge, 4), 0},
      {"string count 2^63", withCount(uint64_t{1} << 63, 4), 0},
      {"string one byte short", withCount(5, 4), 0},
      {"wide count 2^63 (2^64 bytes)", withCount(uint64_t{1} << 63, 8), 1},
      {"wide count one unit short", withCount(3, 5), 1},
      {"byte vector count 2^64-1", withCount(huge, 3), 2},
      {"records count 2^40", withCount(uint64_t{1} << 40, 16), 3},
      {"ints count above bytes / 4", withCount(3, 11), 4},
      {"count itself cut", std::string(5, '\x01'), 0},
  };
  for (const auto& c : cases) {
    InputArchive in(c.bytes.data(), c.bytes.size());
    std::string s;
    std::u16string w;
    std::vector<uint8_t> bv;
    std::vector<Item> rv;
    std::vector<int32_t> iv;
    // Only ArchiveError is caught: a std::bad_alloc or std::length_error from a check made too
    // late would escape and fail the test.
    try {
      switch (c.kind) {
        case 0: in(s); break;
        case 1: in(w); break;
        case 2: in(bv); break;
        case 3: in(rv); break;
        default: in(iv); break;
      }
      ADD_FAILURE() << c.what << ": no error";
    } catch (const ArchiveError& e) {
      // Looks for a word of the message, so rewording the archive's error text without "left"
      // breaks this test.
      EXPECT_NE(std::string(e.what()).find("left"), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(ArchiveTest, EveryCutOfARequestFailsCleanly) {
  const std::string full = ours(std::string("ipc_setDataSource"), int32_t{7}, std::u16string(u"id"),
                                std::u16string(u"/m/a.mp4"), true);
  // Tries each proper prefix of the 66 bytes: at 0 the name's count is missing, at 25 the name is
  // complete and the id is missing, and at 65 just the final bool is gone.
  for (size_t n = 0; n < full.size(); ++n) {
    InputArchive in(full.data(), n);
    std::string name;
    int32_t id;
    std::u16string media, path;
    bool flag;
    EXPECT_THROW(in(name, id, media, path, flag), ArchiveError) << "cut at " << n;
  }
  // The uncut request has to read back, which shows that the errors above came from the cuts and
  // not from the request itself.
  InputArchive in(full.data(), full.size());
  std::string name;
  int32_t id;
  std::u16string media, path;
  bool flag;
  in(name, id, media, path, flag);
  EXPECT_EQ(name, "ipc_setDataSource");
  EXPECT_EQ(path, u"/m/a.mp4");
  EXPECT_TRUE(flag);
}

}  // namespace
