/*
 * Takes decoded frames one at a time, lets the sync interface decide when and whether each is
 * shown, and hands it to a renderer, converting the pixel format if needed. writeFrame drives the
 * path: it waits in sync without the mutex, acts on the verdict in processAfterSync, draws in
 * renderOneFrame, and then reports counts, drops and stream events. The mutex guards the renderer,
 * callbacks and counters, while the sync pointer is atomic so that a waiting writer can be
 * aborted. init must come first, but the renderer may be created as late as the first frame.
 */
#include "media/core/renderer/video/RkVideoRenderManager.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <new>

#include "media/core/renderer/IRkAVDataEventCallback.h"
#include "media/core/renderer/IRkVideoRenderer.h"
#include "media/core/renderer/RkRendererType.h"
#include "media/core/renderer/avsync/IRkAVSyncInterface.h"
#include "media/core/renderer/video/IRkVideoFrameCallback.h"
#include "media/core/renderer/video/IRkVideoRenderManagerEventCallback.h"
#include "media/core/renderer/video/RkVideoRenderFactory.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFrameWrapper.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/core/video_process/RkTemporyFFmpegImageConverter.h"

namespace {

// Tracking events of the player's event centre.
constexpr int32_t kEventVideoRendererCreated = 556;
constexpr int32_t kEventFirstVideoFrameRendered = 213;
constexpr int32_t kEventVideoFrameRendered = 71;

// A render above 80 ms is marked in the statistics line and logged as a warning.
constexpr int64_t kLongRenderCostUs = 80000;
// Statistics lines normally go out at verbose level; once 3 s have passed since the last periodic
// one, the next is raised to info.
constexpr int64_t kStatLineIntervalUs = 3000000;

const char* boolText(bool v) { return v ? "true" : "false"; }

// Width times the sample aspect ratio, rounded, when that ratio is usable.
int32_t aspectWidth(int32_t width, const RkFrame* frame) {
  // A width of 720 with a ratio of 16:15 becomes 768. An unset ratio such as 0:1 leaves the width
  // alone.
  if (frame->aspectNum > 0 && frame->aspectDen > 0) {
    const double ratio = double(frame->aspectNum) / frame->aspectDen;
    if (std::fabs(ratio) > 0.000001) return static_cast<int32_t>(std::lround(width * ratio));
  }
  return width;
}

// True when a frame can go out as it is under the wanted params.
bool needsNoConversion(const RkVideoParams& o, const RkFrame* frame) {
  // A wanted format of -1 accepts the frame's own. Both sizes must be 0 to mean "as the frame"; a
  // single zero, as in 1280x0, fails both tests and leads to a conversion.
  const bool formatOk = o.pixelFormat == -1 || o.pixelFormat == frame->format;
  if (!formatOk) return false;
  return (o.width == 0 && o.height == 0) || (o.width == frame->width && o.height == frame->height);
}

// Each unset value is filled from the frame by itself: 0x360 with format -1, for a 1280x720 frame
// with square pixels, becomes 1280x360 in the frame's format.
RkImageConvertTarget outputTarget(const RkVideoParams& o, const RkFrame* frame) {
  RkImageConvertTarget t;
  t.width = aspectWidth(o.width > 0 ? o.width : frame->width, frame);
  t.height = o.height > 0 ? o.height : frame->height;
  t.pixelFormat = o.pixelFormat != -1 ? o.pixelFormat : frame->format;
  return t;
}

RkVideoParams paramsFromFrame(const RkFrame* f) {
  RkVideoParams p;
  p.pixelFormat = f->format;
  p.width = f->width;
  p.height = f->height;
  p.aspectNum = f->aspectNum;
  p.aspectDen = f->aspectDen;
  p.rotation = f->rotation;
  p.cropTop = static_cast<int32_t>(f->cropTop);
  p.cropBottom = static_cast<int32_t>(f->cropBottom);
  p.cropLeft = static_cast<int32_t>(f->cropLeft);
  p.cropRight = static_cast<int32_t>(f->cropRight);
  return p;
}

// A zero denominator counts as ratio 0, so two unset ratios compare as equal and nothing is
// divided by zero.
float ratioOf(const RkVideoParams& p) { return p.aspectDen == 0 ? 0.0f : float(p.aspectNum) / float(p.aspectDen); }

// Prefers YUV420P, then NV12, then whatever the renderer lists first; -1 means that there is no
// renderer or that it lists no format.
int32_t preferredFormat(IRkVideoRenderer* renderer) {
  if (!renderer) return -1;
  std::vector<int32_t> formats;
  renderer->getSupportedPixelFormats(&formats);
  if (formats.empty()) return -1;
  if (std::find(formats.begin(), formats.end(), int32_t{RK_PIX_FMT_YUV420P}) != formats.end()) return RK_PIX_FMT_YUV420P;
  if (std::find(formats.begin(), formats.end(), int32_t{RK_PIX_FMT_NV12}) != formats.end()) return RK_PIX_FMT_NV12;
  return formats.front();
}

bool supportsFormat(IRkVideoRenderer* renderer, int32_t format) {
  std::vector<int32_t> formats;
  renderer->getSupportedPixelFormats(&formats);
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// Starting-event flags that are metadata only and never stop a drop.
constexpr uint32_t kMetadataStartingFlags = RkAVDataStartingEvent::VIDEO_SEI_INFO |
                                            RkAVDataStartingEvent::HDR10_STATIC_METADATA |
                                            RkAVDataStartingEvent::HDR_VIVID_DYNAMIC_METADATA;

}  // namespace

// A null clock or an empty factory selects the default one. The sync manager is not owned: it is
// never deleted here, so it has to outlive the writes that use it.
RkVideoRenderManager::RkVideoRenderManager(IRkAVSyncInterface* syncManager, const rk_utils::RkCoreContext& context,
                                           IRkTimerClock* clock, RendererFactory factory)
    : context_(context),
      tag_("player" + std::to_string(context.playerId) + "#VideoRenderMgr"),
      syncManager_(syncManager),
      clock_(clock ? clock : &rkDefaultTimerClock()),
      factory_(factory ? std::move(factory) : RendererFactory(&RkVideoRenderFactory::createVideoRenderer)) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Constructor.");
}

RkVideoRenderManager::~RkVideoRenderManager() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Destructor.");
  // unInit takes the mutex itself, so it has to run before the lock below.
  unInit();
  // unInit leaves these only when the manager was never inited.
  std::lock_guard lock(mutex_);
  unInitAndReleaseRenderer();
  rkFrameFree(&keptFrame_);
}

// The pointer is not owned. Unlike the other callbacks it survives unInit, so it must stay valid
// until it is replaced or the manager is gone.
void RkVideoRenderManager::setEventCallback(IRkVideoRenderManagerEventCallback* callback) {
  std::lock_guard lock(mutex_);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Set event callback:%p.", static_cast<void*>(callback));
  eventCallback_ = callback;
}

void RkVideoRenderManager::setFrameOutputCallback(IRkVideoFrameCallback* callback) {
  std::lock_guard lock(mutex_);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Set frame output callback:%p.", static_cast<void*>(callback));
  frameOutputCallback_ = callback;
}

void RkVideoRenderManager::setPostProcessFrameCallback(IRkPostProcessFrameCallback* callback) {
  std::lock_guard lock(mutex_);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Set video frame post process callback:%p.",
              static_cast<void*>(callback));
  postProcessCallback_ = callback;
}

void RkVideoRenderManager::setAVDataEventCallback(IRkAVDataEventCallback* callback) {
  std::lock_guard lock(mutex_);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Set avdata event callback:%p.", static_cast<void*>(callback));
  avDataEventCallback_ = callback;
}

void RkVideoRenderManager::setInterruptCallback(IRkRendererInterruptCallback* callback) {
  std::lock_guard lock(mutex_);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Set interrupt callback:%p.", static_cast<void*>(callback));
  interruptCallback_ = callback;
  // A live renderer needs to be told at once; one created later receives the callback through
  // makeCreateParams.
  if (renderer_) renderer_->setInterruptCallback(callback);
}

std::vector<int32_t> RkVideoRenderManager::buildVideoRendererTypeList() const {
  const auto& configured = config_.videoRendererTypes;
  if (configured.empty()) return {RK_VIDEO_RENDERER_D3D11, RK_VIDEO_RENDERER_D3D9, RK_VIDEO_RENDERER_GDI};
  // An empty result means that nothing is to be drawn: renderOneFrame then creates no renderer and
  // still treats frames as successful.
  if (configured.front() == -1) return {};
  return configured;
}

// Collects the present settings, so currentParams_, the target and the gravity must be up to date
// before this is called.
RkVideoRendererCreateParams RkVideoRenderManager::makeCreateParams() {
  RkVideoRendererCreateParams p;
  p.rendererTypes = buildVideoRendererTypeList();
  p.videoParams = currentParams_;
  p.target = renderTarget_;
  p.gravity = gravity_;
  p.enableColorManagement = config_.enableColorManagement;
  p.enableViewContentMode = config_.enableViewContentMode;
  p.interruptCallback = interruptCallback_;
  // The allowed failures are divided among the types, rounding down: 100 over three types gives
  // 33. The minimum of 1 avoids dividing by zero for an empty list.
  p.perTypeFailureBudget =
      config_.maxRenderFailCount / static_cast<int32_t>(std::max<size_t>(1, p.rendererTypes.size()));
  p.reservedVideoFlag = config_.reservedVideoFlag;
  return p;
}

int32_t RkVideoRenderManager::init(const RkVideoRenderManagerConfig& config) {
  std::lock_guard lock(mutex_);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Init, inited:%s.", boolText(inited_));
  if (inited_) return RK_ERROR_GENERAL_INVALID_STATE;
  config_ = config;
  const RkVideoParams& source = config_.sourceVideoParams;
  // Without usable source params, init succeeds with no renderer, and renderOneFrame creates one
  // from the params of the first frame it has to draw. With a leading -1 none is created at all.
  const bool noRenderer = !config_.videoRendererTypes.empty() && config_.videoRendererTypes.front() == -1;
  if (noRenderer || source.pixelFormat == -1 || source.width <= 0 || source.height <= 0) {
    inited_ = true;
    return 0;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "All params are valid, create and init renderer.");
  // Must precede makeCreateParams, which copies currentParams_; in the other order the renderer
  // would be configured with the old params.
  frameParamsChangedCheck(source);
  const int32_t result = createAndInitRenderer(makeCreateParams());
  if (renderer_) postTrackingEvent(kEventVideoRendererCreated, renderer_->getRendererType());
  // After a failure the manager stays uninitialised, so writes are refused and init can be tried
  // again.
  inited_ = result == 0;
  return result;
}

// The null check and the reset to null make repeated calls harmless.
void RkVideoRenderManager::unInitAndReleaseRenderer() {
  if (!renderer_) return;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "UnInit and releasep renderer.");
  renderer_->unInit();
  delete renderer_;
  renderer_ = nullptr;
}

// Leaves renderer_ set only on success, so the caller can go on to the next type without cleaning
// up.
int32_t RkVideoRenderManager::tryOneRenderer(int32_t type, const RkVideoRendererCreateParams& params) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Create and init renderer, type:%s", getRkRendererTypeName(type));
  renderer_ = factory_(type);
  if (!renderer_) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "Create renderer failed.");
    return RK_ERROR_PLAYER_CREATE_VIDEO_RENDERER_FAILED;
  }
  renderer_->setInterruptCallback(params.interruptCallback);
  RkRendererParams rp;
  rp.videoParams = params.videoParams;
  rp.target = params.target;
  rp.enableColorManagement = params.enableColorManagement;
  rp.enableViewContentMode = params.enableViewContentMode;
  rp.reservedVideoFlag = params.reservedVideoFlag;
  // Only this local copy gets the preferred format. currentParams_ keeps the real one, and
  // renderOneFrame converts each frame that the renderer can't take.
  if (!supportsFormat(renderer_, rp.videoParams.pixelFormat)) {
    const int32_t preferred = preferredFormat(renderer_);
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag_.c_str(), "Renderer(%s) can not support format(%s), use preferred format(%s).",
                getRkRendererTypeName(type), getRkPixelFormatName(rp.videoParams.pixelFormat),
                getRkPixelFormatName(preferred));
    rp.videoParams.pixelFormat = preferred;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(),
              "Init renderer, params(width:%d|height:%d|fmt:%s|ratio:{%d,%d}|rotation:%d|target:%p|"
              "enableColorManagement:%s|enableViewContentMode:%s).",
              rp.videoParams.width, rp.videoParams.height, getRkPixelFormatName(rp.videoParams.pixelFormat),
              rp.videoParams.aspectNum, rp.videoParams.aspectDen, rp.videoParams.rotation, rp.target,
              boolText(rp.enableColorManagement), boolText(rp.enableViewContentMode));
  renderer_->configure(rp);
  const int32_t result = renderer_->init();
  if (result != 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "Open renderer failed:%d.", result);
    unInitAndReleaseRenderer();
    return result;
  }
  renderer_->setVideoGravity(params.gravity);
  return 0;
}

// The old renderer is released before a new one is tried, so a complete failure leaves none. The
// result is then the error of the last type tried, or the general creation error for an empty
// list.
int32_t RkVideoRenderManager::createAndInitRenderer(const RkVideoRendererCreateParams& params) {
  unInitAndReleaseRenderer();
  // Each type in order until one starts: the device the player made decides
  // which one can (Direct3D 11 refuses a Direct3D 9 or GDI target).
  int32_t result = RK_ERROR_PLAYER_CREATE_VIDEO_RENDERER_FAILED;
  for (int32_t type : params.rendererTypes) {
    result = tryOneRenderer(type, params);
    if (result == 0) return 0;
  }
  if (params.rendererTypes.empty()) RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "Create renderer failed.");
  return result;
}

// The caller must have checked that renderer_ is not null, because its type is read below.
bool RkVideoRenderManager::needReloadRenderer() {
  // The walk may have settled on a later type than the first; only a
  // renderer of a type the list no longer names is replaced.
  const std::vector<int32_t> types = buildVideoRendererTypeList();
  // An empty list names no replacement, so an existing renderer is kept.
  if (types.empty()) return false;
  return std::find(types.begin(), types.end(), renderer_->getRendererType()) == types.end();
}

// Ratios are compared by value, so a change from 4:3 to 8:6 is no change. The mutex is held while
// the event goes out.
void RkVideoRenderManager::frameParamsChangedCheck(const RkVideoParams& n) {
  const RkVideoParams& c = currentParams_;
  const bool differ = c.pixelFormat != n.pixelFormat || c.width != n.width || c.height != n.height ||
                      c.rotation != n.rotation || c.cropTop != n.cropTop || c.cropBottom != n.cropBottom ||
                      c.cropLeft != n.cropLeft || c.cropRight != n.cropRight ||
                      std::fabs(ratioOf(c) - ratioOf(n)) >= 0.000001f;
  if (!differ) return;
  // c refers to currentParams_, so the line has to be logged before the assignment below, or both
  // halves would show the new values.
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(),
              "Frame params changed! (width:%d|height:%d|fmt:%s|ratio:{%d,%d}|rotation:%d|crop:(t:%d,b:%d,l:%d,r:%d))"
              "=>(width:%d|height:%d|fmt:%s|ratio:{%d,%d}|rotation:%d|crop:(t:%d,b:%d,l:%d,r:%d)).",
              c.width, c.height, getRkPixelFormatName(c.pixelFormat), c.aspectNum, c.aspectDen, c.rotation, c.cropTop,
              c.cropBottom, c.cropLeft, c.cropRight, n.width, n.height, getRkPixelFormatName(n.pixelFormat),
              n.aspectNum, n.aspectDen, n.rotation, n.cropTop, n.cropBottom, n.cropLeft, n.cropRight);
  currentParams_ = n;
  if (eventCallback_) eventCallback_->onFrameParamsChanged(n);
}

// RK_ERROR_GENERAL_TRY_AGAIN means that the frame was not finished and should be offered again
// with the same wrapper; its events stay in place until then.
int32_t RkVideoRenderManager::writeFrame(RkFrameWrapper* wrapper) {
  std::unique_lock lock(mutex_);
  if (!inited_) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "Write frame failed, not inited.");
    return RK_ERROR_GENERAL_INVALID_STATE;
  }
  if (!wrapper) return RK_ERROR_GENERAL_INVALID_ARG;
  // If the previous write ended in "try again", this is taken as the same wrapper coming back, and
  // the sync state was already reset on its first attempt.
  if (lastWriteResult_ != RK_ERROR_GENERAL_TRY_AGAIN &&
      (wrapper->startingEvent.typeFlags & RkAVDataStartingEvent::LOOPBACK_START)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Video loopback start reach.");
    if (IRkAVSyncInterface* sync = syncManager_.load()) sync->resetVideoSync();
  }
  int32_t result = 0;
  // A wrapper without a frame carries just events: it skips sync and drawing and goes on to the
  // event handling.
  if (wrapper->frame) {
    RkAVSyncResult syncResult;
    // These defaults apply when there is no sync manager: the frame is then rendered at once.
    syncResult.action = SYNC_ACTION_RENDER;
    syncResult.bFirstFrameAfterFlush = false;
    syncResult.clockUs = 0;
    syncResult.audioLatencyUs = 0;
    IRkAVSyncInterface* sync = syncManager_.load();
    // syncVideo may wait until the frame is due. Holding the mutex that long would block the
    // setters, flush and snapshots. The pointer is copied beforehand because unInit may clear the
    // member meanwhile.
    lock.unlock();
    if (sync) {
      const bool defSwitch = wrapper->startingEvent.typeFlags & RkAVDataStartingEvent::DEF_SWITCH_POINT;
      const bool dummy = wrapper->frame->format == RK_PIX_FMT_DUMMY;
      sync->syncVideo(wrapper->frame->pts, wrapper->unscaledPtsUs, wrapper->playingRate, wrapper->playingRateId,
                      wrapper->frameRate, defSwitch, dummy, &syncResult);
    }
    // Things may have changed during the wait, which is why processAfterSync checks inited_ again.
    lock.lock();
    result = processAfterSync(wrapper, &syncResult);
  }
  lastWriteResult_ = result;
  // Skipped for a frame that will come back, so that its events are delivered once and not on
  // every attempt.
  if (result != RK_ERROR_GENERAL_TRY_AGAIN) dealWithAVDataEvents(wrapper);
  return result;
}

void RkVideoRenderManager::unblockCurrentWrite() {
  // No lock: the writer waits inside sync with the mutex released.
  if (IRkAVSyncInterface* sync = syncManager_.load()) sync->abortCurrentVideoSync();
}

// Runs with the mutex held. It may overrule the sync verdict, and the drop detection and the
// statistics line below see the changed action.
int32_t RkVideoRenderManager::processAfterSync(RkFrameWrapper* wrapper, RkAVSyncResult* syncResult) {
  if (!inited_) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "Process after sync failed, not inited.");
    return RK_ERROR_GENERAL_INVALID_STATE;
  }
  RkFrame* frame = wrapper->frame;
  if (!frame) return RK_ERROR_GENERAL_INVALID_ARG;
  // Counts attempts, so a frame that was aborted and written again counts twice; the synced count
  // below takes the aborts out.
  ++totalCount_;
  if (syncResult->bFirstFrameAfterFlush) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "First video frame after sync manager flush.");
    if (eventCallback_) {
      eventCallback_->onFirstFrameAfterSyncFlush();
      eventCallback_->onRenderPositionUpdate(wrapper->unscaledPtsUs);
    }
  }
  const bool dummy = frame->format == RK_PIX_FMT_DUMMY;
  // A frame that carries a starting or ending event is drawn even if it is late. Flags that are
  // pure metadata do not protect it, and dummy frames may be dropped anyway.
  if ((syncResult->action == SYNC_ACTION_DROP || syncResult->action == SYNC_ACTION_SKIP_GOP) && !dummy &&
      ((wrapper->startingEvent.typeFlags & ~kMetadataStartingFlags) != 0 || wrapper->endingEvent.typeFlags != 0)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Can not skip this frame.");
    syncResult->action = SYNC_ACTION_RENDER;
  }
  int32_t result = 0;
  switch (syncResult->action) {
    case SYNC_ACTION_RENDER: {
      const int64_t start = clock_->nowUs();
      result = renderOneFrame(frame);
      wrapper->renderCostUs = clock_->nowUs() - start;
      // A frame that will be written again is held back here, or the output callback would receive
      // it twice.
      if (!dummy && result != RK_ERROR_GENERAL_TRY_AGAIN) {
        // The receiver gets the unscaled time. The original value is put back afterwards because
        // printDataStatInfo still reads frame->pts as the sync time.
        const int64_t pts = frame->pts;
        frame->pts = wrapper->unscaledPtsUs;
        outputFrame(frame);
        frame->pts = pts;
      }
      break;
    }
    // A dropped dummy frame changes no skip counter and returns 0, since no picture was lost.
    case SYNC_ACTION_DROP:
      if (!dummy) {
        ++skipCount_;
        result = RK_ERROR_GENERAL_SKIP_FRAME;
      }
      break;
    case SYNC_ACTION_SKIP_GOP:
      if (!dummy) {
        ++skipGopCount_;
        result = RK_ERROR_GENERAL_SKIP_GOP;
      }
      break;
    case SYNC_ACTION_DROP_BY_REFRESH_RATE:
      ++skipRenderCount_;
      result = RK_ERROR_GENERAL_SKIP_FRAME;
      break;
    case SYNC_ACTION_ABORTED:
      ++abortCount_;
      result = RK_ERROR_GENERAL_TRY_AGAIN;
      break;
    default:
      break;
  }
  if (eventCallback_) {
    eventCallback_->onRenderPositionUpdate(wrapper->unscaledPtsUs);
    // With 10 attempts of which 2 were aborted, 8 frames are reported as synced.
    const int64_t synced = std::max<int64_t>(0, totalCount_ - abortCount_);
    eventCallback_->onSyncedFrameCountUpdate(static_cast<int32_t>(synced));
    eventCallback_->onRenderedFrameCountUpdate(static_cast<int32_t>(renderCount_));
  }
  if (config_.minDropFrameRate > 0 && config_.timeUnitUs > 0) dropFrameDetect(wrapper, syncResult->action);
  printDataStatInfo(wrapper, *syncResult, dummy);
  return result;
}

// Decoder drops reported with the frame take precedence over the sync verdict, so such a frame is
// not counted a second time. Skipped groups and refresh-rate drops add nothing here.
void RkVideoRenderManager::dropFrameDetect(RkFrameWrapper* wrapper, int32_t finalAction) {
  if (wrapper->decoderDropFrameCount > 0) {
    dropWindowDropped_ += wrapper->decoderDropFrameCount;
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag_.c_str(), "dropFrameDetect Gop decoderDropFrameCount:%d:\n",
                wrapper->decoderDropFrameCount);
  } else if (finalAction == SYNC_ACTION_DROP) {
    dropWindowDropped_ += 1;
  }
  dropWindowCounted_ += 1;
  dealDropFrameEvent(wrapper);
}

// Measures the drop rate over a window of at least timeUnitUs on the manager's clock. The first
// frame sets just the start time, and later ones add the time since the frame before them.
void RkVideoRenderManager::dealDropFrameEvent(RkFrameWrapper* wrapper) {
  const int64_t now = clock_->nowUs();
  if (dropWindowStarting_) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "dealDropFrameEvent start:\n");
    dropWindowLastUs_ = now;
    dropWindowStarting_ = false;
  } else {
    dropWindowAccumulatedUs_ += now - dropWindowLastUs_;
    dropWindowLastUs_ = now;
  }
  if (dropWindowCounted_ > 0) dropRate_ = static_cast<float>(double(dropWindowDropped_) / double(dropWindowCounted_));
  const bool eos = wrapper->endingEvent.typeFlags & RkAVDataEndingEvent::EOS;
  // The end of the stream can close the window early. A window that is long enough but below the
  // minimum rate is not reset: with a minimum of 0.1, 3 drops in 60 frames give 0.05, and counting
  // goes on until the rate is reached.
  if ((dropWindowAccumulatedUs_ >= config_.timeUnitUs || eos) && dropRate_ >= config_.minDropFrameRate) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(),
                "dealDropFrameEvent reach TimeUnit destination, current(frameDropRate:%f totalTimeUs:%lld), "
                "frameCount(drop:%d total:%d)config(minDropFrameRate:%f timeUnitUs:%lld), playRate:%f:\n",
                double(dropRate_), static_cast<long long>(dropWindowAccumulatedUs_), dropWindowDropped_,
                dropWindowCounted_, double(config_.minDropFrameRate), static_cast<long long>(config_.timeUnitUs),
                double(wrapper->playingRate));
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "dealDropFrameEvent send onDropFrameReport while reach destination\n");
    if (eventCallback_) eventCallback_->onDropFrameReport(config_.timeUnitUs, dropRate_);
    dropWindowDropped_ = 0;
    dropWindowCounted_ = 0;
    dropRate_ = 0.0f;
    dropWindowAccumulatedUs_ = 0;
    dropWindowLastUs_ = 0;
    // The next frame starts a new window, so the time between the two frames belongs to neither.
    dropWindowStarting_ = true;
  }
}

// Returns 0 for most single failures as well, so that one bad frame does not stop playback; the
// failure count at the end decides when an error gets out.
int32_t RkVideoRenderManager::renderOneFrame(RkFrame* frame) {
  if (!frame) return RK_ERROR_GENERAL_INVALID_ARG;
  frameParamsChangedCheck(paramsFromFrame(frame));
  int32_t result = 0;
  // Such frames are not drawn or kept here. They set the first-frame flag without raising the
  // first-frame event.
  if (frame->format == RK_PIX_FMT_MEDIACODEC) {
    if (!firstFrameRendered_) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "First video frame is RK_PIX_FMT_MEDIACODEC.");
      firstFrameRendered_ = true;
    }
  } else {
    const std::vector<int32_t> types = buildVideoRendererTypeList();
    bool create = false;
    // Creates the renderer late, when init had no usable params, when SW_TO_MC released it, or
    // when the list no longer names its type.
    if (!renderer_) {
      create = !types.empty();
    } else if (needReloadRenderer()) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "change video renderer");
      create = true;
    }
    if (create) {
      result = createAndInitRenderer(makeCreateParams());
      if (renderer_) {
        postTrackingEvent(kEventVideoRendererCreated, renderer_->getRendererType());
        result = 0;
      }
    }
    if (renderer_) {
      if (supportsFormat(renderer_, frame->format)) {
        result = renderer_->writeOneFrame(frame);
      } else {
        // The converter is created when first needed and kept for later frames. The size stays
        // that of the frame; only the pixel format changes.
        if (!renderConverter_) renderConverter_.reset(new (std::nothrow) RkTemporyFFmpegImageConverter());
        if (!renderConverter_) {
          result = RK_ERROR_GENERAL_FAILED;
        } else {
          RkImageConvertTarget target{frame->width, frame->height, preferredFormat(renderer_)};
          RkFrame* converted = nullptr;
          result = renderConverter_->convert(frame, &converted, target);
          if (result == 0) result = renderer_->writeOneFrame(converted);
          // Released after both a successful and a failed write, as the converted picture belongs
          // to this method.
          rkFrameFree(&converted);
        }
      }
      if (result == 0) {
        if (!firstFrameRendered_) {
          RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "First video frame rendered.");
          firstFrameRendered_ = true;
          if (eventCallback_) eventCallback_->onFirstFrameRendered();
          postTrackingEvent(kEventFirstVideoFrameRendered, -1);
        }
        // Armed again by setVideoRenderTarget with a non-null target, so the event comes once per
        // new target, while the first-frame event comes once until unInit.
        if (!firstFrameAfterTargetReported_) {
          RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "First video frame rendered after update render target.");
          firstFrameAfterTargetReported_ = true;
          if (eventCallback_) eventCallback_->onFirstFrameAfterUpdateRenderTarget();
        }
      }
    }
    // The latest frame is kept for getVideoSnapshot, even if drawing it failed. Holding a
    // reference keeps it valid after the writer has released its own.
    rkFrameFree(&keptFrame_);
    keptFrame_ = rkFrameRef(frame);
  }
  // Counts frames that reached this point, including those whose drawing failed.
  ++renderCount_;
  postTrackingEvent(kEventVideoFrameRendered, -1);
  if (result == 0 || result == RK_ERROR_GENERAL_SKIP_FRAME) {
    renderFailCount_ = 0;
    return 0;
  }
  // An interrupt is no failure: the caller is asked to write the same frame again, and the failure
  // count starts over.
  if (result == RK_ERROR_GENERAL_USER_INTERRUPT) {
    renderFailCount_ = 0;
    return RK_ERROR_GENERAL_TRY_AGAIN;
  }
  ++renderFailCount_;
  RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "Render one frame failed:%d, count:%d.", result, renderFailCount_);
  // Only failures in a row count. With the default of 100, the first 99 return 0; the 100th raises
  // onRenderError, returns the error and restarts the count.
  if (renderFailCount_ >= config_.maxRenderFailCount) {
    renderFailCount_ = 0;
    if (eventCallback_) eventCallback_->onRenderError(result);
    return result;
  }
  return 0;
}

// Called with the unscaled time already in frame->pts. If the conversion fails, the receiver just
// misses this frame and rendering is not affected.
void RkVideoRenderManager::outputFrame(RkFrame* frame) {
  if (!frameOutputCallback_ || !frame) return;
  const RkVideoParams& o = config_.outputVideoParams;
  if (needsNoConversion(o, frame)) {
    frameOutputCallback_->onRkFrame(frame, -1, 0);
    return;
  }
  if (!outputConverter_) outputConverter_.reset(new (std::nothrow) RkTemporyFFmpegImageConverter());
  if (!outputConverter_) return;
  RkFrame* converted = nullptr;
  if (outputConverter_->convert(frame, &converted, outputTarget(o, frame)) == 0 && converted)
    frameOutputCallback_->onRkFrame(converted, -1, 0);
  // The converted frame is released as soon as the callback returns, so a receiver that wants to
  // keep it needs its own reference.
  rkFrameFree(&converted);
}

int32_t RkVideoRenderManager::getVideoSnapshot(RkFrame** out, const RkVideoParams& wanted) {
  if (!out) return RK_ERROR_GENERAL_INVALID_ARG;
  RkFrame* frame = nullptr;
  {
    // The lock covers just taking a reference; the slow conversion below then runs without holding
    // up the writer.
    std::lock_guard lock(mutex_);
    frame = rkFrameRef(keptFrame_);
  }
  if (!frame) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "Get video snapshot failed, current frame is null.");
    return RK_ERROR_GENERAL_FAILED;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(),
              "Get video snapshot, output params(width:%d|height:%d|fmt:%s), current frame "
              "params(width:%d|height:%d|fmt:%s|ratio:{%d,%d}).",
              wanted.width, wanted.height, getRkPixelFormatName(wanted.pixelFormat), frame->width, frame->height,
              getRkPixelFormatName(frame->format), frame->aspectNum, frame->aspectDen);
  int32_t result = 0;
  // Here the caller shares the kept picture through its own reference instead of getting a copy.
  if (needsNoConversion(wanted, frame)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Get video snapshot, do not need to convert image.");
    *out = rkFrameRef(frame);
  } else {
    // A converter of its own is needed because renderConverter_ and outputConverter_ are used
    // under the mutex, which is not held here.
    std::unique_ptr<IRkTemporyImageConverter> converter(new (std::nothrow) RkTemporyFFmpegImageConverter());
    if (!converter) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "Get video snapshot failed, failed to create image converter.");
      result = RK_ERROR_GENERAL_FAILED;
    } else {
      *out = nullptr;
      result = converter->convert(frame, out, outputTarget(wanted, frame));
    }
  }
  rkFrameFree(&frame);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Get video snapshot done, ret:%d.", result);
  return result;
}

void RkVideoRenderManager::dealWithAVDataEvents(RkFrameWrapper* wrapper) {
  if (wrapper->startingEvent.typeFlags & RkAVDataStartingEvent::SW_TO_MC) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Got SW_TO_MC.");
    // Cleared so that this flag is handled once and is not passed to the event callback below; if
    // it was the only one, no starting event is sent.
    wrapper->startingEvent.typeFlags &= ~uint32_t{RkAVDataStartingEvent::SW_TO_MC};
    unInitAndReleaseRenderer();
  }
  // The stream can end while sync still waits for its first frame after a flush, so that event may
  // have to be sent from here.
  if (wrapper->endingEvent.typeFlags & RkAVDataEndingEvent::EOS) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Reach EOS.");
    if (IRkAVSyncInterface* sync = syncManager_.load()) {
      RkAVSyncResult result;
      sync->setVideoEos(&result);
      if (result.bFirstFrameAfterFlush) {
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "First video frame after sync manager flush.");
        if (eventCallback_) eventCallback_->onFirstFrameAfterSyncFlush();
      }
    }
  }
  // Ending events are sent before starting events when a wrapper carries both.
  if (wrapper->endingEvent.typeFlags != 0) {
    if (rkCoreLogEnabled(RK_LOG_LEVEL_INFO))
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Got endingEvent, %s.", wrapper->endingEvent.toString().c_str());
    if (avDataEventCallback_) avDataEventCallback_->onGotAVDataEndingEvent(&wrapper->endingEvent);
  }
  if (wrapper->startingEvent.typeFlags != 0) {
    const RkLogLevel level = (wrapper->startingEvent.typeFlags & ~kMetadataStartingFlags) == 0 ? RK_LOG_LEVEL_DEBUG
                                                                                             : RK_LOG_LEVEL_INFO;
    if (rkCoreLogEnabled(level))
      RK_CORE_LOG(level, tag_.c_str(), "Got startingEvent, %s.", wrapper->startingEvent.toString().c_str());
    if (avDataEventCallback_) avDataEventCallback_->onGotAVDataStartingEvent(&wrapper->startingEvent);
  }
}

// Later conditions override the log level set by earlier ones, so a long render gives a warning
// whatever the action was.
void RkVideoRenderManager::printDataStatInfo(RkFrameWrapper* wrapper, const RkAVSyncResult& syncResult, bool dummy) {
  RkLogLevel level = RK_LOG_LEVEL_VERBOSE;
  const int64_t now = clock_->nowUs();
  // statPrinted_ lets the first line through at info level whatever time the clock starts at.
  if (!statPrinted_ || now - lastStatPrintUs_ >= kStatLineIntervalUs) {
    level = RK_LOG_LEVEL_INFO;
    statPrinted_ = true;
    lastStatPrintUs_ = now;
  }
  if (syncResult.bFirstFrameAfterFlush) level = RK_LOG_LEVEL_INFO;
  std::string action = "Nothing";
  switch (syncResult.action) {
    case SYNC_ACTION_DROP:
      action = dummy ? "SkipVideoDummy" : "SkipPIC";
      if (!dummy) level = RK_LOG_LEVEL_INFO;
      break;
    case SYNC_ACTION_SKIP_GOP:
      action = "SkipGOP";
      level = RK_LOG_LEVEL_WARNING;
      break;
    case SYNC_ACTION_ABORTED:
      action = dummy ? "AbortVideoDummy" : "AbortPIC";
      level = RK_LOG_LEVEL_INFO;
      break;
    case SYNC_ACTION_DROP_BY_REFRESH_RATE:
      action = "SkipRenderPIC";
      break;
    default:
      break;
  }
  if (wrapper->renderCostUs > kLongRenderCostUs) {
    action += "|LongRenderCost";
    level = RK_LOG_LEVEL_WARNING;
  }
  // Checked before the arithmetic and formatting, which would otherwise run for each frame even
  // with the log level off.
  if (!rkCoreLogEnabled(level)) return;
  // Unset times are the smallest 64-bit value: the sums wrap instead of overflowing.
  const int64_t syncPts = wrapper->frame ? wrapper->frame->pts : 0;
  // With syncPts 2000000, a latency of 50000 and a clock of 2030000, the delta is 20000, or 20 ms.
  const int64_t delta = static_cast<int64_t>(uint64_t(syncPts) + uint64_t(syncResult.audioLatencyUs) -
                                             uint64_t(syncResult.clockUs));
  const int64_t pos = wrapper->unscaledPtsUs;
  // Negating in unsigned arithmetic also works for the smallest 64-bit value. The position
  // -1500000 is printed as -1.500, with the sign written separately.
  const uint64_t absPos = pos < 0 ? 0 - uint64_t(pos) : uint64_t(pos);
  RK_CORE_LOG(level, tag_.c_str(),
              "[VideoDataStatInfo][%s][TotalCnt:%lld][RenderCnt:%lld][SkipRenderFrameCnt:%lld][SkipFrameCnt:%lld]"
              "[SkipGopCnt:%lld][AbortCnt:%lld][syncPts=%lld, sysClock=%lld, ptsShift=%lld, Delta=%lld]"
              "[ReadTime=%lld, DecodeTime=%lld, RenderTime=%lld][Pos:%s%d.%03d(s)]\n",
              action.c_str(), static_cast<long long>(totalCount_), static_cast<long long>(renderCount_),
              static_cast<long long>(skipRenderCount_), static_cast<long long>(skipCount_),
              static_cast<long long>(skipGopCount_), static_cast<long long>(abortCount_),
              static_cast<long long>(syncPts), static_cast<long long>(syncResult.clockUs),
              static_cast<long long>(syncResult.audioLatencyUs),
              static_cast<long long>(delta),
              static_cast<long long>(wrapper->readCostUs), static_cast<long long>(wrapper->decodeCostUs),
              static_cast<long long>(wrapper->renderCostUs), pos < 0 ? "-" : "", static_cast<int>(absPos / 1000000),
              static_cast<int>(absPos / 1000 % 1000));
}

// Ends the session but keeps the event callback and currentParams_, so a later init with the same
// source params raises no change event.
int32_t RkVideoRenderManager::unInit() {
  std::lock_guard lock(mutex_);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "UnInit, inited:%s.", boolText(inited_));
  if (!inited_) return RK_ERROR_GENERAL_INVALID_STATE;
  unInitAndReleaseRenderer();
  renderConverter_.reset();
  outputConverter_.reset();
  rkFrameFree(&keptFrame_);
  // A writer still waiting in sync can't be aborted through this object once the pointer is
  // cleared, so unblockCurrentWrite has to be called before unInit.
  syncManager_ = nullptr;
  firstFrameRendered_ = false;
  firstFrameAfterTargetReported_ = false;
  inited_ = false;
  renderTarget_ = nullptr;
  gravity_ = 0;
  frameOutputCallback_ = nullptr;
  postProcessCallback_ = nullptr;
  avDataEventCallback_ = nullptr;
  interruptCallback_ = nullptr;
  totalCount_ = renderCount_ = skipCount_ = skipGopCount_ = abortCount_ = 0;
  lastStatPrintUs_ = 0;
  statPrinted_ = false;
  skipRenderCount_ = 0;
  return 0;
}

// Affects the renderer alone: the counters and the kept frame stay, so a snapshot still works
// afterwards.
void RkVideoRenderManager::flush() {
  std::lock_guard lock(mutex_);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Flush.");
  if (renderer_) renderer_->flush();
}

void RkVideoRenderManager::setVideoRenderTarget(void* target) {
  std::lock_guard lock(mutex_);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Set video render target:%p.", target);
  // Stored even without a renderer, since makeCreateParams hands it to the next one; a live
  // renderer is switched in place.
  renderTarget_ = target;
  if (renderer_) renderer_->setVideoRenderTarget(target);
  // A null target marks the event as already reported, so nothing is announced until a real target
  // is set.
  firstFrameAfterTargetReported_ = target == nullptr;
}

void RkVideoRenderManager::setVideoGravity(int32_t scaleMode) {
  std::lock_guard lock(mutex_);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Set video gravity:%s.", getRkScaleModeName(scaleMode));
  // Remembered so that tryOneRenderer can apply it to a renderer created later.
  gravity_ = scaleMode;
  if (renderer_) renderer_->setVideoGravity(scaleMode);
}

// A value of -1 goes with events that carry no detail; the renderer-created event passes the
// renderer type.
void RkVideoRenderManager::postTrackingEvent(int32_t type, int32_t value) {
  rk_event_center::postEvent(context_.eventCenter, rk_event_center::RkEventValue(value), type);
}
