// A tree of timed blocks with operation and byte counts, kept per frame.
// Every execution run and every operator run opens a block in its
// workspace's profiler; nothing is recorded unless it is enabled. Misuse
// (blocks outside a frame, unbalanced ends) is logged and repaired.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace drav {

class Profiler {
 public:
  struct Node {
    std::string name;
    int64_t operations = 0;
    int64_t bytes = 0;
    double time = 0.0;  // seconds; the root holds its start until EndFrame
    int32_t parent = 0;
  };
  using Frame = std::vector<Node>;

  Profiler();

  void BeginFrame(int32_t nodeCapacity);
  void BeginBlock(const std::string& name, int64_t operations, int64_t bytes);
  // The block's time in seconds; 0 when disabled or no block is open.
  double EndBlock();
  void EndFrame();

  bool IsEnabled() const { return mEnabled != 0; }
  void SetEnabled(bool enabled) { mEnabled = enabled ? 1 : 0; }
  const std::vector<Frame>& Frames() const { return mVecFrames; }
  int32_t CurrentFrame() const { return mCurrFrameIdx; }
  int32_t CurrentNode() const { return mCurrNodeIdx; }
  size_t OpenBlocks() const { return mStack.size(); }

 private:
  struct OpenBlock {
    double start;
    int32_t node;
  };
  // Seconds since the counter's base.
  double Now();

  int64_t mBase = 0;
  int64_t mLast = 0;
  int64_t mFrequency = 1;
  std::deque<OpenBlock> mStack;
  std::vector<Frame> mVecFrames;
  int32_t mCurrFrameIdx = -1;
  int32_t mCurrNodeIdx = 0;
  uint8_t mEnabled = 0;
};

// Opens a block for its lifetime; End closes it early.
class ProfilerBlock {
 public:
  ProfilerBlock(Profiler& profiler, const std::string& name, int64_t operations, int64_t bytes) : mProfiler(profiler) {
    mProfiler.BeginBlock(name, operations, bytes);
  }
  ~ProfilerBlock() { End(); }
  ProfilerBlock(const ProfilerBlock&) = delete;
  ProfilerBlock& operator=(const ProfilerBlock&) = delete;
  double End() {
    if (mClosed) return 0.0;
    mClosed = true;
    return mProfiler.EndBlock();
  }

 private:
  Profiler& mProfiler;
  bool mClosed = false;
};

}  // namespace drav
