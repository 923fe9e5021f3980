// The shared-memory test peer takes its commands as any program takes its
// input: a size the buffer refuses, or one that cannot be allocated, is
// answered (never a crash), a line too long to be a command is answered as
// unknown, and a picture whose file cannot be written says so instead of
// answering as if the file held it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/multiprocess/RkFrameOps.h"
#include "media/multiprocess/RkFrameTransferBuffer.h"
#include "media/multiprocess/RkMultiProcessErrors.h"
#include "support/TextConv.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

std::string peerPath() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/mp_shm_peer";
}

TEST(MpShmPeer, SizesThatCannotBeBlocksAndOverlongLinesAreAnswered) {
  const std::string name = "RK_SHARED_MEMORY_peer_sizes_" + std::to_string(::getpid());
  const std::string input = "write " + name + " -1 7\n" + "write " + name + " 1000000000000 7\n" +
                            std::string(70000, 'x') + "\n" + "write " + name + " 16 7\nquit\n";
  const vantel::testing::ProcessResult run = vantel::testing::runProcess({peerPath(), "writer"}, {.input = input});
  ASSERT_EQ(run.status, 0) << run.describe();
  // The buffer's refusal (an argument it does not take) for both sizes, then
  // the block of 16 bytes it makes.
  const std::string refused = "write " + std::to_string(kRkErrorSharedMemoryArgument) + " 0\n";
  EXPECT_EQ(run.out, refused + refused + "unknown line of more than 65536 bytes\nwrite 0 16\n");
}

TEST(MpShmPeer, APictureWhoseFileCannotBeWrittenIsSaidSo) {
  vantel::testing::TempDir folder("mp-shm-peer-");
  RkFrameTransferBuffer writer(support::utf8ToUtf16("RK_SHARED_MEMORY_peer_file_" + std::to_string(::getpid())),
                               RkSharedMemoryBuffer::MODE_WRITER);
  RkFrame* frame = rkmp::rkFrameAllocVideo(RK_PIX_FMT_YUV420P, 4, 4);
  ASSERT_NE(frame, nullptr);
  frame->pts = 1000;
  uint32_t size = 0;
  ASSERT_EQ(writer.WritePicture(frame, size), 0);
  rkmp::rkFrameRelease(frame);

  vantel::testing::ChildProcess peer({peerPath(), "reader"});
  const std::string block = support::utf16ToUtf8(writer.Name()) + " " + std::to_string(size) + " ";
  const std::string file = folder.file("planes.yuv");
  peer.write("picture " + block + file + "\n");
  EXPECT_EQ(peer.readLine(), "picture " + std::to_string(RK_PIX_FMT_YUV420P) + " 4 4 1000 0");
  EXPECT_EQ(vantel::testing::readFileBytes(file).size(), 4u * 4 + 2 * 2 * 2);
  for (const auto& [target, reason] : {std::pair<std::string, std::string>{"/dev/full", "No space left on device"},
                                       {folder.path(), "Is a directory"},
                                       {folder.file("missing/planes.yuv"), "No such file or directory"}}) {
    peer.write("picture " + block + target + "\n");
    EXPECT_EQ(peer.readLine(), "picture cannot write " + target + ": " + reason);
  }
  peer.write("quit\n");
  EXPECT_TRUE(peer.wait());
}

}  // namespace
