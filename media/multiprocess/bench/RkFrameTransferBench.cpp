// One 1920x1080 4:2:0 picture through a transfer buffer (pack, write into
// the mapping, map a read view, unpack into a new frame) beside a plain copy
// of the same bytes. The transfer makes three copies (frame to block, block
// to mapping, mapping to frame) plus a view and a frame allocation.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/multiprocess/RkFrameOps.h"
#include "media/multiprocess/RkFrameTransferBuffer.h"

namespace {

RkFrame* makePicture() {
  RkFrame* frame = rkmp::rkFrameAllocVideo(RK_PIX_FMT_YUV420P, 1920, 1080);
  for (int i = 0; i < 3; ++i) {
    const int rows = rkmp::rkVideoPlaneRows(RK_PIX_FMT_YUV420P, i, 1080);
    for (int b = 0; b < frame->linesize[i] * rows; ++b) frame->data[i][b] = static_cast<uint8_t>(b * 13 + i);
  }
  return frame;
}

void BM_TransferPicture(benchmark::State& state) {
  RkFrame* picture = makePicture();
  const std::u16string name = u"RK_SHARED_MEMORY_BenchFrame_" + RkFrameTransferBuffer::Number(picture) + u"_" +
                              RkFrameTransferBuffer::Number(reinterpret_cast<void*>(uintptr_t(::getpid())));
  RkFrameTransferBuffer writer(name, RkSharedMemoryBuffer::MODE_WRITER);
  RkFrameTransferBuffer reader(name, RkSharedMemoryBuffer::MODE_READER);
  uint32_t size = 0;
  for (auto _ : state) {
    if (writer.WritePicture(picture, size) != 0) state.SkipWithError("write failed");
    RkFrame* out = reader.ReadPicture(size);
    if (!out) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(out->data[0][0]);
    rkmp::rkFrameRelease(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  rkmp::rkFrameRelease(picture);
}
BENCHMARK(BM_TransferPicture)->Unit(benchmark::kMicrosecond);

void BM_PlainCopyOfThePicture(benchmark::State& state) {
  const size_t bytes = 1920 * 1080 * 3 / 2;
  std::vector<uint8_t> from(bytes, 7), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PlainCopyOfThePicture)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
