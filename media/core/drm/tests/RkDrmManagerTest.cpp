/*
 * Checks the base manager through its public calls: the fixed answers for clear media, the copy
 * that decrypt returns, and its refusals. Packets are built by hand in the demuxer's shape, with
 * malloc'ed payload and side data that the packet owns, so freeing the input early shows whether
 * the copy borrowed from it.
 */
#include "media/core/drm/RkDrmManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "media/core/utils/RkCodecParametersWrapper.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaRecords.h"

namespace {

// Lets a test switch the interrupt on and off between calls on one manager.
struct FlagInterrupt : RkDrmManager::InterruptCallback {
  bool interrupted = false;
  bool isInterrupted() override { return interrupted; }
};

// Copies the characters without the terminating zero, so the sizes given with it are 7 for
// "payload" and 4 for "side", and readers must build strings from pointer and size.
uint8_t* mallocCopy(const char* text) {
  size_t size = strlen(text);
  uint8_t* data = static_cast<uint8_t*>(malloc(size));
  memcpy(data, text, size);
  return data;
}

// A packet shaped like the demuxer's: owned payload and one side-data entry.
RkPacket* demuxedPacket() {
  RkPacket* packet = static_cast<RkPacket*>(malloc(sizeof(RkPacket)));
  rkPacketInit(packet);
  packet->data = mallocCopy("payload");
  packet->size = 7;
  packet->ownership->ownsData = 1;
  packet->mediaType = 0;
  packet->pts = 40000;
  packet->dts = 0;
  packet->duration = 40000;
  packet->streamIndex = 1;
  packet->flags = 1;
  packet->position = 4096;
  // The packet takes over the malloc'ed bytes, so they are not freed here.
  addRkPacketSideData(packet, 3, mallocCopy("side"), 4);
  return packet;
}

TEST(RkDrmManager, ClearManagerDescribesClearMediaAndSharesWithCodecParameters) {
  auto manager = std::make_shared<RkDrmManager>();
  EXPECT_EQ(manager->getDrmType(), 0);
  EXPECT_EQ(manager->getNativeDecodeAnswer(), 0);
  EXPECT_EQ(manager->getCryptoInfo(), nullptr);
  EXPECT_FALSE(manager->isInterrupted());
  EXPECT_EQ(RkDrmManager(2).getDrmType(), 2);

  RkCodecParametersWrapper wrapper;
  wrapper.drmManager = manager;
  RkCodecParametersWrapper copy(wrapper);
  // Copying the parameters shares the manager instead of cloning it, so comparing the pointers is
  // enough to notice a change of manager.
  EXPECT_EQ(copy.drmManager.get(), manager.get());
}

TEST(RkDrmManager, DecryptGivesAnIndependentCopyThatOutlivesTheInput) {
  RkDrmManager manager;
  RkPacket* in = demuxedPacket();
  RkPacket* out = nullptr;
  ASSERT_EQ(manager.decrypt(in, &out), 0);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(out->data, in->data);
  rkPacketFree(&in);  // the copy must not borrow anything from the input
  // Read after the input is gone: a borrowed pointer would refer to freed memory here.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out->data), out->size), "payload");
  EXPECT_EQ(out->pts, 40000);
  EXPECT_EQ(out->dts, 0);
  EXPECT_EQ(out->duration, 40000);
  EXPECT_EQ(out->streamIndex, 1);
  EXPECT_EQ(out->flags, 1);
  EXPECT_EQ(out->position, 4096);
  EXPECT_EQ(out->mediaType, 0);
  ASSERT_EQ(out->sideDataCount, 1);
  EXPECT_EQ(out->sideData[0].type, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out->sideData[0].data), out->sideData[0].size), "side");
  rkPacketFree(&out);
}

TEST(RkDrmManager, DecryptRefusesBadArgumentsAndStopsWhenInterrupted) {
  FlagInterrupt interrupt;
  RkDrmManager manager(0, &interrupt);
  RkPacket* in = demuxedPacket();
  RkPacket* out = reinterpret_cast<RkPacket*>(&interrupt);  // any stale value must be cleared
  EXPECT_EQ(manager.decrypt(nullptr, &out), RK_ERROR_GENERAL_INVALID_ARG);
  EXPECT_EQ(out, nullptr);
  // With no place to store a result, the call must return before it writes through `out`.
  EXPECT_EQ(manager.decrypt(in, nullptr), RK_ERROR_GENERAL_INVALID_ARG);

  interrupt.interrupted = true;
  EXPECT_TRUE(manager.isInterrupted());
  // The same valid packet that would otherwise be copied, so the interrupt alone causes this
  // error.
  EXPECT_EQ(manager.decrypt(in, &out), RK_ERROR_GENERAL_USER_INTERRUPT);
  EXPECT_EQ(out, nullptr);

  // An empty packet (an end-of-stream marker) decrypts to an empty packet.
  interrupt.interrupted = false;
  RkPacket* empty = static_cast<RkPacket*>(malloc(sizeof(RkPacket)));
  rkPacketInit(empty);
  // Success with a packet that has no data: callers must test `data` or `size`, not the result
  // code, to recognise an empty packet.
  ASSERT_EQ(manager.decrypt(empty, &out), 0);
  EXPECT_EQ(out->data, nullptr);
  EXPECT_EQ(out->size, 0);
  rkPacketFree(&out);
  rkPacketFree(&empty);
  rkPacketFree(&in);
}

}  // namespace
