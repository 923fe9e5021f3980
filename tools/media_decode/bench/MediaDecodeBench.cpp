// media_decode (--count-only: decoding alone, no hashing or printing) beside
// ffmpeg decoding the same file to nothing, with as many threads as the
// core's software video decoder uses (one per processor this process may
// run on). Clips: 10 s of 1080p H.264 and 1080p VP9, 720p HEVC, all with
// film-grain noise so that decoding dominates, and 60 s of MP3 and of Opus.
// Each is made by ffmpeg on the first run and kept in the build folder.
// Reported per run: wall time (the benchmark's time) and the CPU seconds of
// the child process (counter cpu_s, user and system).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"

namespace {

using vantel::testing::runProcess;

struct Clip {
  const char* file;
  std::vector<std::string> encode;
};

const std::map<std::string, Clip>& clips() {
  static const std::map<std::string, Clip> all = {
      {"h264_1080p",
       {"media-decode-bench-1080p.mp4",
        {"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=10,noise=alls=20:allf=t+u", "-c:v", "libx264", "-crf", "18",
         "-bf", "3", "-pix_fmt", "yuv420p", "-an"}}},
      {"hevc_720p",
       {"media-decode-bench-720p.mkv",
        {"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30:d=10,noise=alls=20:allf=t+u", "-c:v", "libx265", "-preset",
         "ultrafast", "-x265-params", "log-level=none", "-crf", "20", "-pix_fmt", "yuv420p", "-an"}}},
      {"vp9_1080p",
       {"media-decode-bench-1080p-vp9.webm",
        {"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=10,noise=alls=20:allf=t+u", "-c:v", "libvpx-vp9",
         "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1", "-b:v", "8M", "-pix_fmt", "yuv420p", "-an"}}},
      {"mp3_60s",
       {"media-decode-bench-60s.mp3",
        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=60", "-ac", "2", "-c:a", "libmp3lame",
         "-b:a", "192k"}}},
      {"opus_60s",
       {"media-decode-bench-60s.opus",
        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=60", "-ac", "2", "-c:a", "libopus"}}},
  };
  return all;
}

std::string clipPath(const std::string& name) {
  const Clip& clip = clips().at(name);
  const std::string file = clip.file;
  if (access(file.c_str(), R_OK) != 0) {
    const std::string partial = file + ".part" + file.substr(file.find_last_of('.'));
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), clip.encode.begin(), clip.encode.end());
    argv.push_back(partial);
    if (runProcess(argv).status == 0) rename(partial.c_str(), file.c_str());
  }
  return file;
}

int allowedProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

double childCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void run(benchmark::State& state, const std::string& clip, bool core) {
  const std::string path = clipPath(clip);
  if (access(path.c_str(), R_OK) != 0) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  const std::vector<std::string> argv =
      core ? std::vector<std::string>{MEDIA_DECODE_PATH, "--count-only", path}
           : std::vector<std::string>{
                 "ffmpeg", "-nostdin", "-v", "error", "-threads", std::to_string(allowedProcessors()),
                 "-i",     path,       "-f", "null",  "-"};
  double cpu = 0;
  for (auto _ : state) {
    const double before = childCpuSeconds();
    const auto result = runProcess(argv);
    cpu += childCpuSeconds() - before;
    if (result.status != 0) state.SkipWithError(result.describe().c_str());
  }
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void BM_MediaDecode(benchmark::State& state, const std::string& clip) { run(state, clip, true); }
void BM_FFmpegDecode(benchmark::State& state, const std::string& clip) { run(state, clip, false); }

#define MEDIA_DECODE_BENCH_PAIR(name)                                                                          \
  BENCHMARK_CAPTURE(BM_MediaDecode, name, #name)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3); \
  BENCHMARK_CAPTURE(BM_FFmpegDecode, name, #name)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)

MEDIA_DECODE_BENCH_PAIR(h264_1080p);
MEDIA_DECODE_BENCH_PAIR(hevc_720p);
MEDIA_DECODE_BENCH_PAIR(vp9_1080p);
MEDIA_DECODE_BENCH_PAIR(mp3_60s);
MEDIA_DECODE_BENCH_PAIR(opus_60s);

#undef MEDIA_DECODE_BENCH_PAIR

}  // namespace

BENCHMARK_MAIN();
