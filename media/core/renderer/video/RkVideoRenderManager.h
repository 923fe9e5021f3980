// The video render manager: the frame sink at the end of a player's video
// path. Each frame is synced inline on the writer's thread, then drawn through
// a video renderer (converted first when the renderer cannot take its format),
// handed to the frame-output callback, counted and kept for snapshots.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "media/core/renderer/avsync/RkAVSyncTypes.h"
#include "media/core/renderer/video/IRkVideoRenderManager.h"
#include "media/core/utils/RkEventCenter.h"
#include "media/core/utils/RkPlayerTimerThread.h"

class IRkAVSyncInterface;
class IRkTemporyImageConverter;
class IRkVideoRenderer;
class RkFrameWrapper;

struct RkVideoRendererCreateParams {
  std::vector<int32_t> rendererTypes;
  RkVideoParams videoParams;
  void* target = nullptr;
  int32_t gravity = 0;
  bool enableColorManagement = true;
  bool enableViewContentMode = false;
  IRkRendererInterruptCallback* interruptCallback = nullptr;
  int32_t perTypeFailureBudget = 0;  // computed, unused on the video path
  bool reservedVideoFlag = false;
};

class RkVideoRenderManager : public IRkVideoRenderManager {
 public:
  using RendererFactory = std::function<IRkVideoRenderer*(int32_t type)>;

  // `syncManager` is not owned. `clock` (not owned) times the drop-rate
  // window and render costs; null means the core's clock. `factory` makes
  // renderers by type; null means the video renderer factory.
  RkVideoRenderManager(IRkAVSyncInterface* syncManager, const rk_utils::RkCoreContext& context,
                       IRkTimerClock* clock = nullptr, RendererFactory factory = nullptr);
  ~RkVideoRenderManager() override;
  RkVideoRenderManager(const RkVideoRenderManager&) = delete;
  RkVideoRenderManager& operator=(const RkVideoRenderManager&) = delete;

  int32_t writeFrame(RkFrameWrapper* wrapper) override;
  void unblockCurrentWrite() override;
  void setEventCallback(IRkVideoRenderManagerEventCallback* callback) override;
  void setFrameOutputCallback(IRkVideoFrameCallback* callback) override;
  void setPostProcessFrameCallback(IRkPostProcessFrameCallback* callback) override;
  void setAVDataEventCallback(IRkAVDataEventCallback* callback) override;
  void setInterruptCallback(IRkRendererInterruptCallback* callback) override;
  int32_t init(const RkVideoRenderManagerConfig& config) override;
  int32_t unInit() override;
  void flush() override;
  void setVideoRenderTarget(void* target) override;
  void setVideoGravity(int32_t scaleMode) override;
  int32_t getVideoSnapshot(RkFrame** out, const RkVideoParams& wanted) override;

 private:
  std::vector<int32_t> buildVideoRendererTypeList() const;
  RkVideoRendererCreateParams makeCreateParams();
  int32_t createAndInitRenderer(const RkVideoRendererCreateParams& params);
  int32_t tryOneRenderer(int32_t type, const RkVideoRendererCreateParams& params);
  void unInitAndReleaseRenderer();
  bool needReloadRenderer();
  void frameParamsChangedCheck(const RkVideoParams& next);
  int32_t processAfterSync(RkFrameWrapper* wrapper, RkAVSyncResult* syncResult);
  int32_t renderOneFrame(RkFrame* frame);
  void outputFrame(RkFrame* frame);
  void dealWithAVDataEvents(RkFrameWrapper* wrapper);
  void dropFrameDetect(RkFrameWrapper* wrapper, int32_t finalAction);
  void dealDropFrameEvent(RkFrameWrapper* wrapper);
  void printDataStatInfo(RkFrameWrapper* wrapper, const RkAVSyncResult& syncResult, bool dummy);
  void postTrackingEvent(int32_t type, int32_t value);

  rk_utils::RkCoreContext context_;
  std::string tag_;
  RkVideoRenderManagerConfig config_;
  // Read without the lock by unblockCurrentWrite.
  std::atomic<IRkAVSyncInterface*> syncManager_;
  IRkVideoRenderer* renderer_ = nullptr;
  RkVideoParams currentParams_;
  RkFrame* keptFrame_ = nullptr;
  bool firstFrameRendered_ = false;
  bool firstFrameAfterTargetReported_ = false;
  bool inited_ = false;
  void* renderTarget_ = nullptr;
  int32_t gravity_ = 0;
  int32_t renderFailCount_ = 0;
  std::mutex mutex_;
  IRkVideoRenderManagerEventCallback* eventCallback_ = nullptr;
  IRkVideoFrameCallback* frameOutputCallback_ = nullptr;
  IRkPostProcessFrameCallback* postProcessCallback_ = nullptr;
  IRkAVDataEventCallback* avDataEventCallback_ = nullptr;
  IRkRendererInterruptCallback* interruptCallback_ = nullptr;
  std::unique_ptr<IRkTemporyImageConverter> renderConverter_;
  std::unique_ptr<IRkTemporyImageConverter> outputConverter_;
  int64_t totalCount_ = 0, renderCount_ = 0, skipCount_ = 0, skipGopCount_ = 0, abortCount_ = 0;
  int64_t lastStatPrintUs_ = 0;
  bool statPrinted_ = false;
  int64_t skipRenderCount_ = 0;
  int32_t dropWindowDropped_ = 0, dropWindowCounted_ = 0;
  float dropRate_ = 0.0f;
  int64_t dropWindowAccumulatedUs_ = 0, dropWindowLastUs_ = 0;
  bool dropWindowStarting_ = true;
  int32_t lastWriteResult_ = 0;
  IRkTimerClock* clock_;
  RendererFactory factory_;
};
