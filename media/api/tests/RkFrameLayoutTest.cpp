// The factory's pictures are laid out as FFmpeg lays out a raw picture: each
// plane's rows without padding, the planes one after the other in one block.
// The reference is the ffmpeg program: its raw picture of a test source, and
// each plane of it on its own (extractplanes). The test writes the planes
// through the buffer's plane pointers and line sizes, then reads the block
// from the first plane on: it must be ffmpeg's picture byte for byte, and no
// longer (ASan watches the block's end).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/api/IRkVideoFrameBuffer.h"
#include "media/api/IRkVideoFrameBufferFactory.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/core/utils/RkMediaEnums.h"
#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

using vantel::testing::ProcessResult;
using vantel::testing::runProcess;
using vantel::testing::TempDir;

std::string readWholeFile(const std::string& path) { return vantel::testing::readFileBytes(path); }

// One frame of `source` in `pixelFormat` as raw bytes, followed by each of
// `planes` on its own (extractplanes), from one run of ffmpeg.
std::vector<std::string> ffmpegRawPlanes(const TempDir& dir, const std::string& source, const std::string& pixelFormat,
                                         const std::vector<const char*>& planes) {
  std::string graph = "[0]format=" + pixelFormat + ",split=" + std::to_string(planes.size() + 1) + "[whole]";
  for (size_t p = 0; p < planes.size(); ++p) graph += "[s" + std::to_string(p) + "]";
  for (size_t p = 0; p < planes.size(); ++p) {
    graph += ";[s" + std::to_string(p) + "]extractplanes=" + planes[p] + "[p" + std::to_string(p) + "]";
  }
  // One thread each: one small picture, on a machine that runs many tests at once.
  std::vector<std::string> argv = {"ffmpeg", "-nostdin",        "-v", "error", "-y",    "-threads",
                                   "1",      "-filter_threads", "1",  "-f",    "lavfi", "-i",
                                   source,   "-filter_complex", graph};
  std::vector<std::string> outputs = {"[whole]"};
  for (size_t p = 0; p < planes.size(); ++p) outputs.push_back("[p" + std::to_string(p) + "]");
  for (size_t i = 0; i < outputs.size(); ++i) {
    argv.insert(argv.end(),
                {"-map", outputs[i], "-frames:v", "1", "-f", "rawvideo", dir.file(std::to_string(i) + ".raw")});
  }
  const ProcessResult result = runProcess(argv);
  EXPECT_EQ(result.status, 0) << result.describe();
  std::vector<std::string> pictures;
  for (size_t i = 0; i < outputs.size(); ++i) pictures.push_back(readWholeFile(dir.file(std::to_string(i) + ".raw")));
  return pictures;
}

struct LayoutCase {
  const char* source;  // lavfi source; testsrc makes odd sizes, color rounds them to even
  const char* ffmpegFormat;
  int32_t coreFormat;
  int32_t width;
  int32_t height;
  std::vector<const char*> planes;  // extractplanes names in plane order; empty: one packed plane
};

TEST(RkFrameLayout, PlanesMatchFfmpegsRawPictureTable) {
  const LayoutCase cases[] = {
      {"testsrc=s=641x481", "yuv420p", RK_PIX_FMT_YUV420P, 641, 481, {"y", "u", "v"}},
      {"color=c=0x3366CC:s=640x480", "yuv420p", RK_PIX_FMT_YUV420P, 640, 480, {"y", "u", "v"}},
      {"testsrc=s=641x481", "yuv422p", RK_PIX_FMT_YUV422P, 641, 481, {"y", "u", "v"}},
      {"testsrc=s=33x17", "yuva420p", RK_PIX_FMT_YUVA420P, 33, 17, {"y", "u", "v", "a"}},
      {"testsrc=s=641x481", "gbrp", RK_PIX_FMT_GBRP, 641, 481, {"g", "b", "r"}},
      {"testsrc=s=640x480", "bgr24", RK_PIX_FMT_BGR24, 640, 480, {}},
      {"testsrc=s=33x17", "rgb565le", RK_PIX_FMT_RGB565LE, 33, 17, {}},
      {"testsrc=s=33x17", "bgra", RK_PIX_FMT_BGRA, 33, 17, {}},
  };
  TempDir dir("rklorvex-layout-");
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + c.ffmpegFormat);
    std::vector<std::string> planes = ffmpegRawPlanes(dir, c.source, c.ffmpegFormat, c.planes);
    const std::string picture = planes.front();
    // A packed format's one plane is the whole picture.
    if (!c.planes.empty()) planes.erase(planes.begin());

    IRkVideoFrameBuffer* buffer =
        RkGetRkVideoFrameBufferFactory()->CreateVideoFrameBuffer(c.coreFormat, c.width, c.height);
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(buffer->GetData(), nullptr);
    uint8_t* const* data = buffer->GetData();
    const int32_t* lineSizes = buffer->GetLineSize();
    for (size_t p = 0; p < planes.size(); ++p) {
      SCOPED_TRACE(p);
      ASSERT_NE(data[p], nullptr);
      ASSERT_GT(lineSizes[p], 0);
      const size_t row = static_cast<size_t>(lineSizes[p]);
      ASSERT_EQ(planes[p].size() % row, 0u) << "ffmpeg's plane rows are " << lineSizes[p] << " bytes long";
      for (size_t r = 0; r < planes[p].size() / row; ++r) {
        memcpy(data[p] + r * row, planes[p].data() + r * row, row);
      }
    }
    EXPECT_EQ(data[planes.size()], nullptr);
    EXPECT_EQ(data[planes.size() - 1] + planes.back().size(), data[0] + picture.size())
        << "the last plane ends where ffmpeg's picture ends";
    EXPECT_TRUE(memcmp(data[0], picture.data(), picture.size()) == 0) << "the block is not ffmpeg's picture";
    EXPECT_EQ(buffer->Release(), 0);
  }
}

}  // namespace
