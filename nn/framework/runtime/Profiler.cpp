/*
 * Records timed blocks as a tree stored in one flat node vector per frame, with parents given by
 * index. BeginFrame adds a frame whose node 0 is the root, BeginBlock appends a node under the
 * current one and descends into it, and EndBlock stores the elapsed time and climbs back to the
 * parent. The stack holds the start times of the open blocks, so blocks must end in reverse order
 * of opening.
 */
#include "nn/framework/runtime/Profiler.h"

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/PerformanceCounter.h"

namespace drav {

Profiler::Profiler() {
  const int64_t frequency = GetPerformanceCounter().Frequency();
  // Now divides by this, so a frequency of zero or less is replaced by 1.
  mFrequency = frequency > 0 ? frequency : 1;
}

double Profiler::Now() {
  mLast = GetPerformanceCounter().Ticks();
  return static_cast<double>(mLast - mBase) / static_cast<double>(mFrequency);
}

void Profiler::BeginFrame(int32_t nodeCapacity) {
  if (mEnabled == 0) return;
  if (!mStack.empty()) {
    DRAV_LOG(Error) << "[Profiler] Misuse of Profiler, did you forget to call EndFrame() "
                    << "before calling BeginFrame() again?";
    EndFrame();
    DRAV_CHECK(mStack.empty());
  }
  ++mCurrFrameIdx;
  DRAV_CHECK(mCurrFrameIdx >= 0);
  while (static_cast<size_t>(mCurrFrameIdx) >= mVecFrames.size()) mVecFrames.emplace_back();
  Frame& vecNodes = mVecFrames[static_cast<size_t>(mCurrFrameIdx)];
  // One extra place for the root; a negative capacity counts as zero.
  vecNodes.reserve(static_cast<size_t>(nodeCapacity < 0 ? 0 : nodeCapacity) + 1);
  vecNodes.resize(1);
  vecNodes[0] = Node{"FrameRoot", 0, 0, Now(), 0};
  mCurrNodeIdx = 0;
}

void Profiler::BeginBlock(const std::string& name, int64_t operations, int64_t bytes) {
  if (mEnabled == 0) return;
  if (mCurrFrameIdx < 0 || static_cast<size_t>(mCurrFrameIdx) >= mVecFrames.size()) {
    DRAV_LOG(Error) << "[Profiler] Misuse of Profiler, did you forget to call BeginFrame() "
                    << "before calling BeginBlock()?";
    BeginFrame(0);
    DRAV_CHECK(mCurrFrameIdx >= 0 && mCurrFrameIdx < static_cast<int>(mVecFrames.size()));
  }
  Frame& vecNodes = mVecFrames[static_cast<size_t>(mCurrFrameIdx)];
  // With only the root present, a block A becomes node 1 with parent 0, and a block B opened
  // inside it node 2 with parent 1.
  vecNodes.push_back(Node{name, operations, bytes, 0.0, mCurrNodeIdx});
  mCurrNodeIdx = static_cast<int32_t>(vecNodes.size() - 1);
  // The clock is read after the node is stored, which keeps a reallocation of the vector out of
  // the block's time.
  mStack.push_back(OpenBlock{Now(), mCurrNodeIdx});
}

double Profiler::EndBlock() {
  if (mEnabled == 0) return 0.0;
  if (mStack.empty()) {
    DRAV_LOG(Error) << "[Profiler] Misuse of Profiler, seems you are calling EndBlock() more "
                    << "times than BeginBlock()?";
    return 0.0;
  }
  const double elapsed = Now() - mStack.back().start;
  DRAV_CHECK(mCurrFrameIdx >= 0);
  Frame& vecNodes = mVecFrames[static_cast<size_t>(mCurrFrameIdx)];
  DRAV_CHECK(vecNodes.size() > 1);
  Node& node = vecNodes[static_cast<size_t>(mCurrNodeIdx)];
  node.time = elapsed;
  mCurrNodeIdx = node.parent;
  mStack.pop_back();
  return elapsed;
}

void Profiler::EndFrame() {
  if (mEnabled == 0) return;
  // Each EndBlock pops one entry, so the loop finishes, and blocks left open are timed up to this
  // point.
  if (!mStack.empty()) {
    DRAV_LOG(Error) << "[Profiler] Misuse of Profiler, seems you did not call EndBlock() the "
                    << "same number of times as BeginBlock()?";
    while (!mStack.empty()) EndBlock();
  }
  if (!(mCurrFrameIdx >= 0 && mCurrFrameIdx < static_cast<int>(mVecFrames.size()))) {
    ReportCheckFailure("mCurrFrameIdx >= 0 && mCurrFrameIdx < static_cast<int>(mVecFrames.size())",
                       "Did you forget to call BeginFrame() before calling EndFrame()?", __FILE__, __LINE__);
  }
  Node& root = mVecFrames[static_cast<size_t>(mCurrFrameIdx)][0];
  // The root's time held its start until now: a start of 12.5 and an end of 12.75 leave 0.25
  // seconds.
  root.time = Now() - root.time;
}

}  // namespace drav
