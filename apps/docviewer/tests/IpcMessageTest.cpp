/*
 * Checks the pipe messages byte by byte and against damaged input. One test builds a request and a
 * control event, compares the request with literal bytes and reads the header and the event back.
 * The other gives the readers short payloads and bad lengths, which must fail the whole read.
 */
#include "apps/docviewer/ipc_client/IpcMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace docviewer;

TEST(IpcMessage, FramesAndFieldsAreLittleEndianAndPadded) {
  const IpcMessage request = MakeRemoteJsapiRequest("abcde", std::string("\x01\x02", 2));
  EXPECT_EQ(request.routing, -2);
  EXPECT_EQ(request.type, 0x4F0016u);
  // Each string is a four-byte length, its bytes, then zeros up to a multiple of four: 4 + 5 + 3
  // for "abcde" and 4 + 2 + 2 for the data make 20.
  EXPECT_EQ(request.payload, std::string("\x05\0\0\0abcde\0\0\0\x02\0\0\0\x01\x02\0\0", 20));
  // The first word is the payload's size, 0x14 for those 20 bytes, and DecodeHeader returns it.
  const auto header = request.EncodeHeader();
  EXPECT_EQ(std::string(header.begin(), header.end()),
            std::string("\x14\0\0\0\xfe\xff\xff\xff\x16\0\x4f\0\0\0\0\0", 16));
  IpcMessage decoded;
  EXPECT_EQ(decoded.DecodeHeader(header.data()), 20u);
  EXPECT_EQ(decoded.routing, -2);
  EXPECT_EQ(decoded.type, 0x4F0016u);

  PagrinControlEvent beat{10002, "", "_chan_", "server say hello ..."};
  const IpcMessage control = MakeControlEvent(beat);
  EXPECT_EQ(control.routing, 0x7FFFFFFF);
  PagrinControlEvent back;
  ASSERT_TRUE(ReadControlEvent(control, back));
  EXPECT_EQ(back.event, 10002);
  EXPECT_EQ(back.channel, "_chan_");
  EXPECT_EQ(back.message, "server say hello ...");
}

TEST(IpcMessage, AMessageThatEndsEarlyFailsAsAWhole) {
  PickleWriter writer;
  writer.WriteInt(7);
  writer.WriteString("answer");
  IpcMessage response;
  response.type = kMsgRemoteJsapiResponse;
  response.payload = writer.payload();
  int32_t task = 0;
  std::string data;
  ASSERT_TRUE(ReadRemoteJsapiResponse(response, task, data));
  EXPECT_EQ(task, 7);
  EXPECT_EQ(data, "answer");
  // Cut anywhere, a negative or oversized length: the read fails.
  for (size_t cut = 0; cut < response.payload.size(); ++cut) {
    IpcMessage shorter = response;
    shorter.payload.resize(cut);
    EXPECT_FALSE(ReadRemoteJsapiResponse(shorter, task, data)) << cut;
  }
  // Eight bytes follow the length, so 9 is the smallest length that asks for too much.
  for (int32_t length : {-1, INT32_MIN, 9, INT32_MAX}) {
    PickleWriter bad;
    bad.WriteInt(1);
    bad.WriteInt(length);
    bad.payload() += "12345678";
    IpcMessage m;
    m.payload = bad.payload();
    EXPECT_FALSE(ReadRemoteJsapiResponse(m, task, data)) << length;
  }
  PagrinControlEvent event;
  // An event is a number and three strings; this payload ends after the second string.
  IpcMessage partial;
  PickleWriter three;
  three.WriteInt(2);
  three.WriteString("d");
  three.WriteString("c");
  partial.payload = three.payload();
  EXPECT_FALSE(ReadControlEvent(partial, event));
}

}  // namespace
