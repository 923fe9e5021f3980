// Messages: the default message, the wire header, and values appended and
// read one archive each.
#include <gtest/gtest.h>

#include "media/multiprocess/RkArchiveException.h"
#include "media/multiprocess/RkIpcStreamMessage.h"
#include "support/Hex.h"

namespace {

// Checks messages in memory, with no pipe involved. A message is a set of header fields plus a
// payload string. The stream message appends each value to the payload as an archive of its own,
// keeps the length in step, and reads values back in the order they were written. A reply takes
// its id, category, command and readable values from the request, but starts with nothing of its
// own to send.
TEST(RkIpcMessage, TheDefaultMessageStandsForNoReply) {
  RkIpcMessage none;
  EXPECT_TRUE(none.IsErrorMessage());
  EXPECT_EQ(none.payload, "Error Message");
  struct Case {
    const char* what;
    void (*change)(RkIpcMessage&);
  } changes[] = {
      {"kind", [](RkIpcMessage& m) { m.kind = RK_IPC_MESSAGE_REPLY; }},
      {"id", [](RkIpcMessage& m) { m.id = 0; }},
      {"category", [](RkIpcMessage& m) { m.category = 0; }},
      {"command", [](RkIpcMessage& m) { m.command = 0; }},
      {"length", [](RkIpcMessage& m) { m.length = 13; }},
      {"payload", [](RkIpcMessage& m) { m.payload = "Error message"; }},
  };
  // Each row changes one field of a fresh default message, which shows that IsErrorMessage
  // compares all six fields. The payload row differs from the default only in the case of one
  // letter.
  for (const auto& c : changes) {
    RkIpcMessage m;
    c.change(m);
    EXPECT_FALSE(m.IsErrorMessage()) << c.what;
  }
}

TEST(RkIpcMessage, HeaderIsLittleEndianWithZeroedReservedBytes) {
  RkIpcMessage m;
  m.kind = RK_IPC_MESSAGE_REQUEST;
  m.id = 0x0102030405060708;
  m.category = RK_IPC_CATEGORY_PLAYER_CALL;
  m.command = -2;
  m.payload = "12345";
  m.length = 5;
  const auto header = m.EncodeHeader();
  // Kind is at byte 0, id at 8 to 15, category at 16, command at 20 and length at 24, each with
  // its low byte first, so -2 appears as feffffff. Bytes 1 to 7 and 28 to 31 are reserved.
  EXPECT_EQ(support::encodeHexLower(std::string(header.begin(), header.end())),
            "02000000000000000807060504030201"
            "02000000feffffff0500000000000000");
  // The default message announces no payload, whatever its text.
  const auto none = RkIpcMessage().EncodeHeader();
  // Byte 24 is the low byte of the length: 0, although the default payload has 13 characters.
  EXPECT_EQ(none[24], 0);

  unsigned char wire[32];
  std::copy(header.begin(), header.end(), wire);
  for (int i = 1; i < 8; ++i) wire[i] = 0xAA;  // reserved: ignored
  wire[28] = 0xBB;
  const RkIpcMessage back = RkIpcMessage::DecodeHeader(wire);
  EXPECT_EQ(back.kind, RK_IPC_MESSAGE_REQUEST);
  EXPECT_EQ(back.id, 0x0102030405060708);
  EXPECT_EQ(back.category, 2);
  EXPECT_EQ(back.command, -2);
  EXPECT_EQ(back.length, 5u);
  // Only the header is decoded; the 5 announced bytes have to be fetched separately.
  EXPECT_TRUE(back.payload.empty());
}

TEST(RkIpcMessage, IdsCountUpFromOne) {
  const int64_t first = nextIpcMessageId();
  EXPECT_GE(first, 1);
  EXPECT_EQ(nextIpcMessageId(), first + 1);
  // The counter starts at 2^63 - 2. Adding one gives 2^63 - 1, which the modulo turns into 0, and
  // the next step gives 1, so ids never become negative.
  std::atomic<int64_t> counter{INT64_MAX - 1};
  EXPECT_EQ(advanceIpcMessageId(counter), 0) << "modulo 2^63 - 1";
  EXPECT_EQ(advanceIpcMessageId(counter), 1);
}

TEST(RkIpcStreamMessage, ValuesGoOneArchiveEachAndComeBackInOrder) {
  RkIpcStreamMessage request(RK_IPC_CATEGORY_MANAGER_COMMAND, 5);
  EXPECT_EQ(request.kind, RK_IPC_MESSAGE_REQUEST);
  EXPECT_EQ(request.id, -1);
  EXPECT_TRUE(request.payload.empty());
  request.AppendInt32(5);
  // The archive header takes 27 bytes and the value two: 01 for one byte following, then 05. The
  // bool below adds another 29, hence 58.
  EXPECT_EQ(request.length, 29u) << "the header, then 01 05";
  request.AppendBool(true);
  EXPECT_EQ(request.length, 58u);
  request.AppendString("tag");
  request.AppendWString(u"wide");
  request.AppendUInt64(UINT64_MAX);
  request.AppendFloat(-2.5f);
  request.AppendInt32Sequence({3, -4});
  request.AppendStringSequence({"x", "yz"});
  request.AppendRect({-1, 2, -3, 4});
  request.AppendInt16(-7);
  request.AppendUInt16(7);
  request.AppendUInt32(4000000000u);
  request.AppendInt64(-5000000000);
  EXPECT_EQ(request.length, request.payload.size());

  request.id = 42;
  // The cast picks the constructor that takes a plain message, as for one that came off the pipe,
  // instead of copying the stream message.
  RkIpcStreamMessage received(static_cast<const RkIpcMessage&>(request));
  EXPECT_EQ(received.ReadInt32(), 5);
  EXPECT_TRUE(received.ReadBool());
  EXPECT_EQ(received.ReadString(), "tag");
  EXPECT_EQ(received.ReadWString(), u"wide");
  EXPECT_EQ(received.ReadUInt64(), UINT64_MAX);
  EXPECT_EQ(received.ReadFloat(), -2.5f);
  EXPECT_EQ(received.ReadInt32Sequence(), (std::vector<int32_t>{3, -4}));
  EXPECT_EQ(received.ReadStringSequence(), (std::vector<std::string>{"x", "yz"}));
  EXPECT_EQ(received.ReadRect(), (RkArchiveRect{-1, 2, -3, 4}));
  EXPECT_EQ(received.ReadInt16(), -7);
  EXPECT_EQ(received.ReadUInt16(), 7);
  EXPECT_EQ(received.ReadUInt32(), 4000000000u);
  EXPECT_EQ(received.ReadInt64(), -5000000000);
  EXPECT_EQ(received.Unread(), 0u);
  EXPECT_THROW(received.ReadInt32(), RkArchiveException) << "nothing left";
}

TEST(RkIpcStreamMessage, AReplyReadsTheRequestAndCarriesItsOwnValues) {
  RkIpcStreamMessage request(RK_IPC_CATEGORY_PLAYER_CALL, 9);
  request.id = 77;
  request.AppendInt64(123456789012);
  request.AppendInt32(1);
  RkIpcStreamMessage reply = RkIpcStreamMessage::ReplyTo(request);
  EXPECT_EQ(reply.kind, RK_IPC_MESSAGE_REPLY);
  EXPECT_EQ(reply.id, 77);
  EXPECT_EQ(reply.category, RK_IPC_CATEGORY_PLAYER_CALL);
  EXPECT_EQ(reply.command, 9);
  EXPECT_EQ(reply.length, 0u);
  // The value comes from the request, since the reply's own length is still 0.
  EXPECT_EQ(reply.ReadInt64(), 123456789012);
  reply.AppendInt32(0);
  EXPECT_EQ(reply.ReadInt32(), 1) << "reads stay on the request's values";
  // Zero is written as a single byte, so 27 + 1 = 28.
  EXPECT_EQ(reply.length, 28u) << "the header, then 00";
}

TEST(RkIpcStreamMessage, AFailedReadLeavesThePositionWhereItWas) {
  RkIpcStreamMessage m(RK_IPC_CATEGORY_PLAYER_CALL, 1);
  m.AppendInt32(300);
  RkIpcStreamMessage received(static_cast<const RkIpcMessage&>(m));
  // 300 is no valid bool. The read throws and steps back to the start of the archive, so the same
  // value can then be read as an integer.
  EXPECT_THROW(received.ReadBool(), RkPortableBinaryDeserializeException);
  EXPECT_EQ(received.ReadInt32(), 300);

  RkIpcMessage junk;
  junk.payload = "not an archive";
  junk.length = static_cast<uint32_t>(junk.payload.size());
  RkIpcStreamMessage bad(junk);
  EXPECT_THROW(bad.ReadInt32(), RkArchiveException);
  EXPECT_EQ(bad.Unread(), junk.payload.size());
}

}  // namespace
