// The presenter wrapper over a recording core presenter: what each operation
// hands the core, the two value tables, and the picture a host buffer turns
// into. The reference for pictures is the ffmpeg program: its raw picture of a
// test source, loaded into a buffer whose rows are padded, must reach the core
// byte for byte (MD5 against md5sum of ffmpeg's file).
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/md5.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "media/api/IRkVideoFrameBuffer.h"
#include "media/api/RkFrameOps.h"
#include "media/api/RkPresenter.h"
#include "media/api/RkRoot.h"
#include "media/api/testing/RecordingLogCallback.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/multiprocess/testing/RecordingWindowsPresenter.h"
#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

using rk_lorvex::testing::RecordingLogCallback;
using rkmultiprocess::testing::RecordingWindowsPresenter;
using vantel::testing::ProcessResult;
using vantel::testing::runProcess;
using vantel::testing::TempDir;

// Row bytes and row count of one plane of a picture.
struct PlaneShape {
  // Visible bytes only; the padding of a buffer or frame comes on top of this in its line size.
  int32_t rowBytes;
  int32_t rows;
};

// The planes a picture of the SDK's formats has, as FFmpeg lays them out.
std::vector<PlaneShape> planeShapes(int32_t format, int32_t width, int32_t height) {
  // A format outside this list gives no planes at all, so a buffer built for it has only null
  // plane pointers and an empty pattern picture. The tests for refused formats use that.
  switch (format) {
    case RK_PIX_FMT_YUV420P: {
      // Halves are rounded up, so an odd last column or row keeps its chroma sample: 321x241 gives
      // 161x121, and 1x1 gives 1x1.
      const PlaneShape chroma{(width + 1) / 2, (height + 1) / 2};
      return {{width, height}, chroma, chroma};
    }
    case RK_PIX_FMT_RGB24:
    case RK_PIX_FMT_BGR24: return {{3 * width, height}};
    case RK_PIX_FMT_RGBA:
    case RK_PIX_FMT_BGRA: return {{4 * width, height}};
    case RK_PIX_FMT_RGB565LE: return {{2 * width, height}};
    default: return {};
  }
}

// A host's picture with rows padded by `padding` bytes (filled with 0xAB, so
// that a copy that takes padding shows). Slots 3 to 7 answer from what the
// test set; the rest answer 0.
class PaddedPictureBuffer final : public RkRoot<IRkVideoFrameBuffer> {
 public:
  // `picture` holds the planes one after the other without padding.
  PaddedPictureBuffer(int32_t format, int32_t width, int32_t height, int32_t padding, const std::string& picture)
      : m_format(format), m_width(width), m_height(height) {
    size_t offset = 0;
    // Zero or negative sizes are raised to 1 for the storage only, which keeps the allocation
    // sizes positive. GetWidth and GetHeight still answer the raw values, so the wrapper sees the
    // bad size along with real planes.
    const std::vector<PlaneShape> shapes = planeShapes(format, std::max(width, 1), std::max(height, 1));
    for (size_t plane = 0; plane < shapes.size(); ++plane) {
      const PlaneShape shape = shapes[plane];
      // The distance from one row to the next: a 321-pixel BGRA row takes 1284 bytes, so padding
      // 37 makes the line size 1321.
      m_lineSizes[plane] = shape.rowBytes + padding;
      m_planes[plane].assign(static_cast<size_t>(m_lineSizes[plane]) * shape.rows, 0xAB);
      // Source rows are packed while target rows start a full line size apart. The copy stops when
      // the picture has no whole row left, and rows not reached keep the 0xAB filling.
      for (int32_t row = 0; row < shape.rows && offset + shape.rowBytes <= picture.size(); ++row) {
        std::memcpy(m_planes[plane].data() + static_cast<size_t>(row) * m_lineSizes[plane], picture.data() + offset,
                    shape.rowBytes);
        offset += shape.rowBytes;
      }
      // Points into the vector's storage, which stays valid because the plane vectors are not
      // resized after the constructor.
      m_data[plane] = m_planes[plane].data();
    }
  }

  // What a faulty host may hand over.
  bool withoutPlaneList = false;
  // These two flags make a whole getter answer null, whereas data() and lineSizes() let a test
  // spoil a single entry of an otherwise good buffer.
  bool withoutLineSizes = false;
  uint8_t** data() { return m_data; }
  int32_t* lineSizes() { return m_lineSizes; }

  uint8_t* const* GetData() override { return withoutPlaneList ? nullptr : m_data; }
  const int32_t* GetLineSize() override { return withoutLineSizes ? nullptr : m_lineSizes; }
  int32_t GetFormat() override { return m_format; }
  int32_t GetWidth() override { return m_width; }
  int32_t GetHeight() override { return m_height; }
  int32_t GetRotation() override { return 0; }
  int64_t GetPtsMs() override { return 0; }
  int32_t GetDisplayWidth() override { return 0; }
  int32_t GetDisplayHeight() override { return 0; }
  int32_t GetFrameCallbackArg1() override { return 0; }
  int32_t GetFrameCallbackArg2() override { return 0; }

  // The planes' bytes, padding included: the wrapper only reads them.
  std::vector<std::vector<uint8_t>> planesCopy() const {
    // A deep copy, so comparing one taken before a call with one taken after shows a write
    // anywhere in the planes, padding too.
    return std::vector<std::vector<uint8_t>>(std::begin(m_planes), std::end(m_planes));
  }

 private:
  const int32_t m_format, m_width, m_height;
  // Entries beyond the format's planes stay empty, with a null pointer and line size 0 in the
  // arrays below.
  std::vector<uint8_t> m_planes[RK_FRAME_MAX_DATA_POINTERS];
  uint8_t* m_data[RK_FRAME_MAX_DATA_POINTERS] = {};
  int32_t m_lineSizes[RK_FRAME_MAX_DATA_POINTERS] = {};
};

// The recording presenter, which also keeps each picture it is given (with a
// reference of its own, as a layer does) and notes the frame's count on entry.
class PictureKeepingPresenter final : public RecordingWindowsPresenter {
 public:
  // Gives back the one reference that UpdateLayerData took for each kept frame, so a frame stays
  // readable exactly as long as this presenter lives.
  ~PictureKeepingPresenter() override {
    for (RkFrame* frame : frames) rk_lorvex::rkFrameRelease(frame);
  }
  bool UpdateLayerData(int32_t id, RkFrame* frame) override {
    // Read before the reference below is taken, so it shows what the caller alone holds. A null
    // frame or one without ownership is noted as -1, which cannot be mistaken for a count.
    countsOnEntry.push_back(frame && frame->ownership ? frame->ownership->refCount->count : -1);
    // The frame is kept even when the set result is false, so a test can still examine a picture
    // that the core refused.
    frames.push_back(rk_lorvex::rkFrameRef(frame));
    return RecordingWindowsPresenter::UpdateLayerData(id, frame);
  }

  std::vector<RkFrame*> frames;
  std::vector<int32_t> countsOnEntry;
};

// The visible rows of every plane of `frame`, one after the other: the form of
// ffmpeg's raw picture.
std::string pictureOf(const RkFrame& frame) {
  std::string bytes;
  const std::vector<PlaneShape> shapes = planeShapes(frame.format, frame.width, frame.height);
  for (size_t plane = 0; plane < shapes.size(); ++plane) {
    for (int32_t row = 0; row < shapes[plane].rows; ++row) {
      // Steps by the frame's own line size but takes only the visible bytes, so two frames with
      // different padding give the same string when their pictures match.
      bytes.append(
          reinterpret_cast<const char*>(frame.data[plane]) + static_cast<ptrdiff_t>(row) * frame.linesize[plane],
          shapes[plane].rowBytes);
    }
  }
  return bytes;
}

std::string md5HexOf(const std::string& bytes) {
  uint8_t digest[16];
  av_md5_sum(digest, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  // High half first, in lower case, as md5sum prints it: the byte 0xAB becomes "ab", and 16 bytes
  // make 32 characters.
  for (uint8_t byte : digest) text += {kHex[byte >> 4], kHex[byte & 15]};
  return text;
}

std::string readRawPicture(const std::string& path) { return vantel::testing::readFileBytes(path); }

// A picture whose bytes differ from row to row and plane to plane.
std::string patternPicture(int32_t format, int32_t width, int32_t height) {
  std::string picture;
  int plane = 0;
  for (const PlaneShape& shape : planeShapes(format, width, height)) {
    // Plane 0 uses the values 1 to 61, plane 1 65 to 125 and plane 2 129 to 189, so swapped planes
    // show up. The index runs on across rows: with 4-byte rows the second row starts at 5, which
    // exposes a repeated or shifted row.
    for (int32_t i = 0; i < shape.rowBytes * shape.rows; ++i) picture += static_cast<char>(1 + plane * 64 + i % 61);
    ++plane;
  }
  return picture;
}

TEST(RkPresenter, EveryOperationReachesItsCoreSlot) {
  struct Row {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture. For operations
    // returning void, the comma expression makes the call and then supplies false.
    bool (*call)(IRkPresenter&);  // false for the operations without a result
    const char* coreCall;
    bool answersCore;  // the result is the core's; otherwise false
  };
  // Static, because the lambdas below use it without capturing it.
  static const int32_t rect[4] = {1, 2, 300, 200};
  // The numbered filter setters all become one core call with filter 0 and their own number as the
  // parameter index. RemoveLayerFilter does return a bool, but the expected answer is false
  // whatever the core says.
  const Row rows[] = {
      {"SetMode", [](IRkPresenter& p) { return p.SetMode(1); }, "SetMode(1)", true},
      {"SetAdapter", [](IRkPresenter& p) { return p.SetAdapter(2), false; }, "SetAdapter(2)", false},
      {"SetFPS", [](IRkPresenter& p) { return p.SetFPS(30), false; }, "SetFPS(30)", false},
      {"StartRenderThread", [](IRkPresenter& p) { return p.StartRenderThread(); }, "StartRenderThread()", true},
      {"AddLayer", [](IRkPresenter& p) { return p.AddLayer(3); }, "AddLayer(3)", true},
      {"RemoveLayer", [](IRkPresenter& p) { return p.RemoveLayer(3), false; }, "RemoveLayer(3)", false},
      {"ShowLayer", [](IRkPresenter& p) { return p.ShowLayer(4); }, "ShowLayer(4)", true},
      {"HideLayer", [](IRkPresenter& p) { return p.HideLayer(5); }, "HideLayer(5)", true},
      {"Resize", [](IRkPresenter& p) { return p.Resize(), false; }, "Resize()", false},
      {"RePaint", [](IRkPresenter& p) { return p.RePaint(); }, "RePaint()", true},
      {"SetLayerBlend", [](IRkPresenter& p) { return p.SetLayerBlend(1, -7); }, "SetLayerBlend(1,-7)", true},
      {"SetLayerVideoGravity", [](IRkPresenter& p) { return p.SetLayerVideoGravity(1, 2); }, "SetLayerScaleMode(1,1)",
       true},
      {"SetLayerDisplayRect", [](IRkPresenter& p) { return p.SetLayerDisplayRect(2, rect); },
       "SetLayerDisplayRect(2,(1,2,300,200))", true},
      {"SetLayerDisplayRect null", [](IRkPresenter& p) { return p.SetLayerDisplayRect(2, nullptr); },
       "SetLayerDisplayRect(2,null)", true},
      {"SetLayerRotation", [](IRkPresenter& p) { return p.SetLayerRotation(6, 270); }, "SetLayerRotation(6,270)", true},
      {"SetLayerFilterParam0", [](IRkPresenter& p) { return p.SetLayerFilterParam0(1, 11); },
       "SetLayerFilterParam(1,0,0,11)", true},
      {"SetLayerFilterParam1", [](IRkPresenter& p) { return p.SetLayerFilterParam1(1, 12); },
       "SetLayerFilterParam(1,0,1,12)", true},
      {"SetLayerFilterParam2", [](IRkPresenter& p) { return p.SetLayerFilterParam2(1, 13); },
       "SetLayerFilterParam(1,0,2,13)", true},
      {"SetLayerFilterParam3", [](IRkPresenter& p) { return p.SetLayerFilterParam3(1, -14); },
       "SetLayerFilterParam(1,0,3,-14)", true},
      {"AddLayerFilter", [](IRkPresenter& p) { return p.AddLayerFilter(2, 3); }, "AddLayerFilter(2,3)", true},
      {"RemoveLayerFilter", [](IRkPresenter& p) { return p.RemoveLayerFilter(2, 3); }, "RemoveLayerFilter(2,3)", false},
      {"SetLayerFilterParam", [](IRkPresenter& p) { return p.SetLayerFilterParam(2, 5, 7, 99); },
       "SetLayerFilterParam(2,5,7,99)", true},
  };
  // Both answers are tried because a wrapper that returned a constant would pass with one of them.
  for (const bool coreResult : {true, false}) {
    for (const Row& row : rows) {
      // A new core for each row, so the comparison below also proves that the operation made
      // exactly one core call.
      RecordingWindowsPresenter core;
      core.SetResult(coreResult);
      RkPresenter presenter(&core);
      const bool result = row.call(presenter);
      EXPECT_EQ(core.Calls(), std::vector<std::string>{row.coreCall}) << row.what;
      EXPECT_EQ(result, row.answersCore && coreResult) << row.what << " with the core answering " << coreResult;
    }
  }
}

TEST(RkPresenter, ModeFilterAndGravityTables) {
  struct Row {
    void (*call)(IRkPresenter&, int32_t);
    const char* before;  // the core call's text up to the value, and after it
    const char* after;
    std::vector<std::pair<int32_t, int32_t>> values;  // SDK value -> what the core receives
  };
  // Shared by the three filter operations: 1 to 5 pass unchanged and other values become 0, tried
  // just past the upper end, below zero and at the lowest int32_t.
  const std::vector<std::pair<int32_t, int32_t>> filters = {{1, 1}, {2, 2}, {3, 3}, {4, 4},  {5, 5},
                                                            {0, 0}, {6, 0}, {9, 0}, {-1, 0}, {INT32_MIN, 0}};
  // For the mode only 1 stays 1, and the other values tried become 0. Gravity is a real
  // translation: 1 to 4 move down by one, 5 and 6 stay, and 0 shares the result 4 with values
  // outside the range.
  const Row rows[] = {
      {[](IRkPresenter& p, int32_t v) { p.SetMode(v); },
       "SetMode(",
       ")",
       {{0, 0}, {1, 1}, {2, 0}, {7, 0}, {-1, 0}, {INT32_MAX, 0}}},
      {[](IRkPresenter& p, int32_t v) { p.AddLayerFilter(4, v); }, "AddLayerFilter(4,", ")", filters},
      {[](IRkPresenter& p, int32_t v) { p.RemoveLayerFilter(4, v); }, "RemoveLayerFilter(4,", ")", filters},
      {[](IRkPresenter& p, int32_t v) { p.SetLayerFilterParam(4, v, 2, 8); }, "SetLayerFilterParam(4,", ",2,8)",
       filters},
      {[](IRkPresenter& p, int32_t v) { p.SetLayerVideoGravity(4, v); },
       "SetLayerScaleMode(4,",
       ")",
       {{0, 4}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 5}, {6, 6}, {7, 4}, {99, 4}, {-1, 4}}},
  };
  for (const Row& row : rows) {
    for (const auto& [sdkValue, coreValue] : row.values) {
      RecordingWindowsPresenter core;
      RkPresenter presenter(&core);
      row.call(presenter, sdkValue);
      // For gravity 2 this builds "SetLayerScaleMode(4,1)", where 4 is the layer id and 1 the
      // translated value. The failure message shows the host's value instead, which identifies the
      // table entry.
      const std::string expected = row.before + std::to_string(coreValue) + row.after;
      EXPECT_EQ(core.Calls(), std::vector<std::string>{expected}) << row.before << sdkValue;
    }
  }
}

TEST(RkPresenter, WithoutACorePresenterNothingHappens) {
  RkPresenter presenter(nullptr);
  // A buffer the wrapper could otherwise use, so the false at the end comes from the absent core
  // and not from the picture.
  PaddedPictureBuffer buffer(RK_PIX_FMT_RGB24, 2, 2, 0, patternPicture(RK_PIX_FMT_RGB24, 2, 2));
  EXPECT_FALSE(presenter.SetMode(1));
  EXPECT_FALSE(presenter.RePaint());
  EXPECT_FALSE(presenter.SetLayerFilterParam0(1, 1));
  presenter.Resize();
  presenter.SetFPS(25);
  EXPECT_FALSE(presenter.UpdateLayerData(1, &buffer));
}

TEST(RkPresenter, TheCoreReceivesFfmpegsPictureFromPaddedRows) {
  struct Row {
    const char* ffmpegFormat;
    int32_t format;
    // Written out as arithmetic to be independent of planeShapes: 77361 + 38962 = 116323 bytes for
    // yuv420p and 309444 for bgra.
    size_t pictureBytes;
  };
  // 4:2:0 chroma planes of 161x121: the odd width and height round up.
  const Row rows[] = {{"yuv420p", RK_PIX_FMT_YUV420P, 321 * 241 + 2 * 161 * 121},
                      {"bgra", RK_PIX_FMT_BGRA, 321 * 241 * 4}};
  TempDir dir("rklorvex-presenter-");
  for (const Row& row : rows) {
    const std::string file = dir.file(std::string(row.ffmpegFormat) + ".raw");
    // The source draws in BGRA: drawn in 4:2:0 it would round the size to
    // even. One thread each: one small picture, on a machine that runs many
    // tests at once.
    const ProcessResult made = runProcess({"ffmpeg",
                                           "-nostdin",
                                           "-v",
                                           "error",
                                           "-y",
                                           "-threads",
                                           "1",
                                           "-filter_threads",
                                           "1",
                                           "-f",
                                           "lavfi",
                                           "-i",
                                           "testsrc2=s=321x241,format=bgra",
                                           "-frames:v",
                                           "1",
                                           "-pix_fmt",
                                           row.ffmpegFormat,
                                           "-f",
                                           "rawvideo",
                                           file});
    ASSERT_EQ(made.status, 0) << made.describe();
    const ProcessResult summed = runProcess({"md5sum", file});
    ASSERT_EQ(summed.status, 0) << summed.describe();
    // md5sum prints the 32 hex digits first and the file name after them.
    const std::string ffmpegMd5 = summed.out.substr(0, 32);
    const std::string picture = readRawPicture(file);
    // Checked before the buffer is filled, since a short file would leave rows of 0xAB and show up
    // later only as a puzzling MD5 mismatch.
    ASSERT_EQ(picture.size(), row.pictureBytes) << row.ffmpegFormat;

    // The padding of 37 gives line sizes of 358 and 198 for the 4:2:0 planes. Copying a plane as
    // one block, with the padding taken for picture bytes, would change the MD5.
    PaddedPictureBuffer buffer(row.format, 321, 241, 37, picture);
    // For bgra the second and third pointers are null, and the comparison after the call expects
    // them to remain so.
    uint8_t* const planesBefore[3] = {buffer.data()[0], buffer.data()[1], buffer.data()[2]};
    const auto bytesBefore = buffer.planesCopy();
    // Declared before the presenter, which is given its address, so the core is destroyed after
    // it.
    PictureKeepingPresenter core;
    RkPresenter presenter(&core);
    ASSERT_TRUE(presenter.UpdateLayerData(2, &buffer)) << row.ffmpegFormat;
    ASSERT_EQ(core.frames.size(), 1u);
    // Still readable after the call only because the core took its own reference; the wrapper's is
    // already gone.
    const RkFrame& frame = *core.frames[0];
    EXPECT_EQ(frame.format, row.format);
    EXPECT_EQ(frame.width, 321);
    EXPECT_EQ(frame.height, 241);
    EXPECT_EQ(md5HexOf(pictureOf(frame)), ffmpegMd5) << row.ffmpegFormat;
    EXPECT_EQ(pictureOf(frame).size(), picture.size());
    // The wrapper's reference was there during the call and is gone after it.
    EXPECT_EQ(core.countsOnEntry, std::vector<int32_t>{1});
    EXPECT_EQ(frame.ownership->refCount->count, 1);
    // The buffer is only read.
    for (int plane = 0; plane < 3; ++plane) EXPECT_EQ(buffer.data()[plane], planesBefore[plane]);
    EXPECT_EQ(buffer.planesCopy(), bytesBefore);
  }
}

TEST(RkPresenter, SmallPicturesKeepEveryRow) {
  struct Row {
    // The sizes cover the rounding at its smallest: 5x1 has chroma planes of 3x1, and 1x1 has
    // three planes of one byte each. RGB565LE at 3x3 with padding 1 puts 6-byte rows 7 bytes
    // apart.
    int32_t format, width, height, padding;
  };
  // 4x3 planar 4:2:0 has 3, 2 and 2 rows: the last chroma row of an odd
  // height is copied too. Padding 0 makes the line sizes equal the frame's.
  const Row rows[] = {
      {RK_PIX_FMT_YUV420P, 4, 3, 0},  {RK_PIX_FMT_YUV420P, 4, 3, 5}, {RK_PIX_FMT_YUV420P, 5, 1, 0},
      {RK_PIX_FMT_YUV420P, 1, 1, 3},  {RK_PIX_FMT_YUV420P, 7, 5, 1}, {RK_PIX_FMT_RGB24, 3, 2, 0},
      {RK_PIX_FMT_RGB24, 3, 2, 4},    {RK_PIX_FMT_BGR24, 5, 3, 2},   {RK_PIX_FMT_RGBA, 2, 3, 0},
      {RK_PIX_FMT_RGB565LE, 3, 3, 1},
  };
  for (const Row& row : rows) {
    const std::string what = "format " + std::to_string(row.format) + ", " + std::to_string(row.width) + "x" +
                             std::to_string(row.height) + ", padding " + std::to_string(row.padding);
    // Serves as both the source and the expected result: the buffer adds the padding, and
    // pictureOf has to get back the same packed bytes.
    const std::string picture = patternPicture(row.format, row.width, row.height);
    PaddedPictureBuffer buffer(row.format, row.width, row.height, row.padding, picture);
    PictureKeepingPresenter core;
    RkPresenter presenter(&core);
    ASSERT_TRUE(presenter.UpdateLayerData(1, &buffer)) << what;
    ASSERT_EQ(core.frames.size(), 1u) << what;
    EXPECT_EQ(pictureOf(*core.frames[0]), picture) << what;
  }
}

TEST(RkPresenter, UnusableBuffersGiveFalseWithoutACoreCall) {
  struct Row {
    const char* what;
    int32_t format, width, height;
    // Damages one thing in a finished buffer, so each row fails for a single reason. Rows whose
    // size or format is already the fault pass the function that changes nothing.
    void (*spoil)(PaddedPictureBuffer&);
    const char* logged;
  };
  constexpr auto keep = [](PaddedPictureBuffer&) {};
  // The line sizes are chosen close to valid ones: a 4-pixel RGB24 row needs 12 bytes, so 11 is
  // one short, and a chroma row of a 4x2 picture needs 2, so -2 is wrong by its sign alone.
  const Row rows[] = {
      {"width 0", RK_PIX_FMT_YUV420P, 0, 4, keep, "no frame of format 0, 0x4"},
      {"height 0", RK_PIX_FMT_BGRA, 4, 0, keep, "no frame of format 28, 4x0"},
      {"negative width", RK_PIX_FMT_RGB24, -2, 2, keep, "no frame"},
      {"no format", RK_PIX_FMT_NONE, 2, 2, keep, "pixel format -1 is not one of the SDK's"},
      // Planar 4:2:2 is the core's but not the SDK's: its chroma planes would stay empty.
      {"4:2:2", RK_PIX_FMT_YUV422P, 2, 2, keep, "pixel format 4 is not one of the SDK's"},
      {"no plane list", RK_PIX_FMT_YUV420P, 2, 2, [](PaddedPictureBuffer& b) { b.withoutPlaneList = true; },
       "cannot hold a 2x2 picture"},
      {"no line sizes", RK_PIX_FMT_RGBA, 2, 2, [](PaddedPictureBuffer& b) { b.withoutLineSizes = true; },
       "cannot hold"},
      {"no chroma plane", RK_PIX_FMT_YUV420P, 2, 2, [](PaddedPictureBuffer& b) { b.data()[2] = nullptr; },
       "cannot hold"},
      {"rows shorter than the picture", RK_PIX_FMT_RGB24, 4, 2, [](PaddedPictureBuffer& b) { b.lineSizes()[0] = 11; },
       "cannot hold"},
      {"negative line size", RK_PIX_FMT_YUV420P, 4, 2, [](PaddedPictureBuffer& b) { b.lineSizes()[1] = -2; },
       "cannot hold"},
  };
  RecordingLogCallback log;
  for (const Row& row : rows) {
    // Raises the size to 1 just as the buffer's constructor does, so pattern and planes agree even
    // for a width or height of 0.
    PaddedPictureBuffer buffer(row.format, row.width, row.height, 0,
                               patternPicture(row.format, std::max(row.width, 1), std::max(row.height, 1)));
    row.spoil(buffer);
    RecordingWindowsPresenter core;
    RkPresenter presenter(&core);
    // Cleared for each row because several rows expect the same text, and earlier lines would
    // spoil the count of one.
    log.clear();
    EXPECT_FALSE(presenter.UpdateLayerData(1, &buffer)) << row.what;
    // The buffer has to be judged before the core is involved: a refused picture must not reach
    // the layer even in part.
    EXPECT_TRUE(core.Calls().empty()) << row.what;
    const auto lines = log.find(row.logged);
    ASSERT_EQ(lines.size(), 1u) << row.what << "\n" << log.all();
    EXPECT_EQ(lines[0].level, RK_PLAYER_LOG_LEVEL_ERROR) << row.what;
  }
  RecordingWindowsPresenter core;
  RkPresenter presenter(&core);
  // A null buffer gets the same answer, false without a core call; what is logged for it is not
  // checked here.
  EXPECT_FALSE(presenter.UpdateLayerData(1, nullptr));
  EXPECT_TRUE(core.Calls().empty());
}

TEST(RkPresenter, TheCoreRefusingThePictureGivesFalse) {
  PaddedPictureBuffer buffer(RK_PIX_FMT_RGBA, 2, 2, 0, patternPicture(RK_PIX_FMT_RGBA, 2, 2));
  PictureKeepingPresenter core;
  core.SetResult(false);
  RkPresenter presenter(&core);
  EXPECT_FALSE(presenter.UpdateLayerData(9, &buffer));
  // The core was given the picture and turned it down, so this false is the core's own answer,
  // unlike the refusals in the test above.
  ASSERT_EQ(core.frames.size(), 1u);
  // The count of 1 is the reference this core keeps. If the wrapper released its frame only on
  // success, it would be 2 here.
  EXPECT_EQ(core.frames[0]->ownership->refCount->count, 1) << "the wrapper let go of its reference";
}

}  // namespace
