/*
 * Decodes video in software, adding a choice of thread count between the base class's context
 * creation and codec opening. A configured count wins; otherwise processorCount() asks an injected
 * query or the operating system. The query is shared by the whole process and guarded by a mutex.
 */
#include "media/core/decoder/RkFFmpegVideoDecoder.h"

#include <sched.h>
#include <unistd.h>

#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"

namespace {
constexpr const char* kFFmpegVideoDecoderTag = "RkFFmpegVideoDecoder";

std::mutex& queryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<int()>& queryHolder() {
  static std::function<int()> query;
  return query;
}
}  // namespace

void RkFFmpegVideoDecoder::setProcessorCountQuery(std::function<int()> query) {
  std::lock_guard<std::mutex> lock(queryMutex());
  queryHolder() = std::move(query);
}

int RkFFmpegVideoDecoder::processorCount() {
  {
    std::lock_guard<std::mutex> lock(queryMutex());
    // The query runs with the mutex held, so it must not call setProcessorCountQuery or
    // processorCount itself.
    if (queryHolder()) return queryHolder()();
  }
  // The processors this process may run on (taskset, a container's CPU
  // set), not every one the machine has online.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // This fails when the kernel's CPU mask is larger than cpu_set_t, and the online count below
  // then answers instead.
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count >= 1) return count;
  }
  return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

RkFFmpegVideoDecoder::RkFFmpegVideoDecoder() : RkFFmpegDecoderBase(kFFmpegVideoDecoderTag, true) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegVideoDecoderTag, "Constructor.");
}

RkFFmpegVideoDecoder::~RkFFmpegVideoDecoder() { RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegVideoDecoderTag, "Destructor."); }

int RkFFmpegVideoDecoder::open() {
  int result = checkCanOpen();
  if (result != RK_OK) return result;
  result = createContext();
  if (result != RK_OK) return result;
  int threads = config_.decodeThreadCount;
  if (threads >= 1) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegVideoDecoderTag, "User set, use thread count:%d.", threads);
  } else {
    const int cores = processorCount();
    // sysconf may return -1; the result is then one thread, while 8 allowed processors give 8.
    threads = cores >= 1 ? cores : 1;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegVideoDecoderTag, "Cpu cores:%d, use thread count:%d.", cores, threads);
  }
  // FFmpeg starts its worker threads while opening the codec, so a count set after openCodec would
  // have no effect.
  context_->thread_count = threads;
  return openCodec(true);
}
