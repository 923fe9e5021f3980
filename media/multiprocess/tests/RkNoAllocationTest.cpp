// Lengths and counts that come from the other process are checked against
// what really arrived before anything is allocated for them. This program
// replaces the global operator new to see the largest allocation
// (VANTEL_OWN_TEST_PROGRAM: the replacement holds for the whole process).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "media/multiprocess/RkArchiveException.h"
#include "media/multiprocess/RkIpcChannel.h"
#include "media/multiprocess/RkIpcMessage.h"
#include "media/multiprocess/RkPortableBinaryDeserialize.h"
#include "media/multiprocess/RkPortableBinarySerialize.h"
#include "media/multiprocess/RkRefPtr.h"
#include "media/multiprocess/testing/RecordingIpcListener.h"
#include "platform/pipe/NamedPipeWriter.h"
#include "platform/runtime/testing/TempRuntimeDir.h"

namespace {
// Replaces the global allocation functions with ones that record the largest single request. Each
// test sets the mark back to zero, feeds in a length or count that is false or too large, and then
// checks that the mark stayed small. The mark covers the whole process, so allocations on the
// channel's own threads count too.
std::atomic<size_t> g_largestAllocation{0};
}  // namespace

void* operator new(size_t size) {
  size_t largest = g_largestAllocation.load(std::memory_order_relaxed);
  // A failed exchange reloads `largest`, so the loop ends once this size is stored or another
  // thread has recorded one at least as big.
  while (size > largest && !g_largestAllocation.compare_exchange_weak(largest, size)) {
  }
  // malloc(0) may return null, which would look like a failure, while operator new must return a
  // valid pointer for size 0.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
// Memory now comes from malloc, so every matching delete has to use free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr size_t kSmall = 64 * 1024;

TEST(RkNoAllocation, LyingLengthsAndCountsInAnArchiveAllocateNothing) {
  std::string header;
  // Constructing the writer puts the archive header into `header`; each case then appends its own
  // body to it.
  RkPortableBinarySerialize writer(header);
  struct Case {
    const char* what;
    // Literals holding zero bytes need an explicit size, or the string would end at the first
    // zero. A count is a size byte and then that many bytes, low byte first: 03 00 00 10 is
    // 0x100000, the 1 << 20 empty strings that follow.
    std::string body;
    void (*load)(RkPortableBinaryDeserialize&);
  } cases[] = {
      {"string of 4 GiB - 1", std::string("\x04\xff\xff\xff\xff", 5) + "ab",
       [](RkPortableBinaryDeserialize& a) { a.LoadString(); }},
      {"2^62 integers", std::string("\x08\x00\x00\x00\x00\x00\x00\x00\x40", 9) + "\x01\x01",
       [](RkPortableBinaryDeserialize& a) { a.LoadInt32Sequence(); }},
      {"2^62 strings", std::string("\x08\x00\x00\x00\x00\x00\x00\x00\x40", 9) + "\x00",
       [](RkPortableBinaryDeserialize& a) { a.LoadStringSequence(); }},
      // Counts the input does hold, one byte per empty value, past a
      // reader's bound: refused before one value is made.
      {"a million empty strings, 256 allowed", std::string("\x03\x00\x00\x10", 4) + std::string(1 << 20, '\0'),
       [](RkPortableBinaryDeserialize& a) { a.LoadStringSequence(256); }},
      {"257 zero integers, 256 allowed", std::string("\x02\x01\x01", 3) + std::string(257, '\0'),
       [](RkPortableBinaryDeserialize& a) { a.LoadInt32Sequence(256); }},
  };
  for (const auto& c : cases) {
    const std::string data = header + c.body;
    // Reset only after `data` is built, since the largest case is itself over a million bytes.
    g_largestAllocation = 0;
    std::string_view in(data);
    RkPortableBinaryDeserialize reader(in);
    EXPECT_THROW(c.load(reader), RkArchiveException) << c.what;
    EXPECT_LT(g_largestAllocation.load(), kSmall) << c.what;
  }
}

TEST(RkNoAllocation, AnAnnouncedPayloadBeyondTheLimitIsNeverAllocated) {
  platform::runtime::testing::TempRuntimeDir rt;
  rkmultiprocess::testing::RecordingIpcListener listener;
  const std::string base = "\\\\.\\Pipe\\ManagerService";
  auto channel = RkRefPtr<RkIpcChannel>::Adopt(new RkIpcChannel(base, true));
  channel->SetListener(&listener);
  ASSERT_EQ(channel->Init(), 0);
  std::unique_ptr<platform::pipe::NamedPipeWriter> peer;
  // A bare pipe writer plays the client, because a channel refuses to send an oversized message.
  ASSERT_EQ(platform::pipe::NamedPipeWriter::open(base + "-server", peer), 0);
  RkIpcMessage liar;
  liar.kind = RK_IPC_MESSAGE_REQUEST;
  liar.id = 1;
  liar.category = RK_IPC_CATEGORY_PLAYER_CALL;
  liar.command = 1;
  liar.payload.clear();
  auto header = liar.EncodeHeader();
  // Overwrites the encoded length directly; no payload follows, so the channel has only the
  // announcement to judge by.
  header[24] = header[25] = header[26] = header[27] = 0xff;  // 4 GiB - 1 announced
  g_largestAllocation = 0;
  ASSERT_TRUE(peer->write(header.data(), header.size()));
  ASSERT_TRUE(listener.WaitErrors(1));
  EXPECT_EQ(listener.Errors(), std::vector<int>{2});
  EXPECT_LE(g_largestAllocation.load(), kSmall) << "the receive buffer is the largest block";
  channel->SetListener(nullptr);
}

}  // namespace
