// Wall time of media_decode on a 10 s 1080p H.264 clip with film-grain noise
// (so that decoding, not hashing, dominates) beside ffmpeg decoding the same
// clip to nothing with as many threads as the core's software video decoder
// uses (one per online processor). The clip is made by ffmpeg on the first
// run and kept in the build folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/testing/RunProcess.h"

namespace {

using vantel::testing::runProcess;

const std::string& clip() {
  static const std::string path = [] {
    const std::string file = "media-decode-bench-1080p.mp4";
    if (access(file.c_str(), R_OK) != 0) {
      runProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc2=s=1920x1080:r=30:d=10,noise=alls=20:allf=t+u", "-c:v", "libx264", "-crf", "18", "-bf",
                  "3", "-pix_fmt", "yuv420p", "-an", file + ".part.mp4"});
      rename((file + ".part.mp4").c_str(), file.c_str());
    }
    return file;
  }();
  return path;
}

void run(benchmark::State& state, const std::vector<std::string>& argv) {
  if (access(clip().c_str(), R_OK) != 0) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  for (auto _ : state) {
    const auto result = runProcess(argv);
    if (result.status != 0) state.SkipWithError(result.describe().c_str());
  }
}

void BM_MediaDecode(benchmark::State& state) { run(state, {MEDIA_DECODE_PATH, clip()}); }

void BM_FFmpegDecode(benchmark::State& state) {
  const long threads = sysconf(_SC_NPROCESSORS_ONLN);
  run(state, {"ffmpeg", "-nostdin", "-v", "error", "-threads", std::to_string(threads), "-i", clip(), "-f", "null", "-"});
}

BENCHMARK(BM_MediaDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FFmpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
