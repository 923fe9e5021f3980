#include "media/api/RkPlayerDownloadProxyInnerListenerImpl.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#include "media/api/IRkMap.h"
#include "media/api/RkHeldArgument.h"
#include "media/api/RkMediaAssetRequest.h"
#include "media/api/RkPlayer.h"
#include "media/api/RkPlayerDownloadMsgParams.h"
#include "media/api/RkPlayerListenersMgr.h"
#include "media/api/RkPlayerWeakLink.h"
#include "media/api/RkScheduledFunction.h"
#include "media/api/RkSdkLog.h"
#include "support/Clock.h"

namespace {

// The SDK infos of the download proxy's reports.
constexpr int32_t kInfoDownloadFinish = 1001;
constexpr int32_t kInfoCdnUrl = 1002;
constexpr int32_t kInfoCdnInfo = 1003;
constexpr int32_t kInfoDownloadStatus = 1004;
constexpr int32_t kInfoProtocol = 1005;
constexpr int32_t kInfoProgress = 1006;
constexpr int32_t kInfoNoMoreData = 1008;
// The one no-more-data reason the host hears of.
constexpr int32_t kNoMoreDataReported = 1;

// A report's text as the task keeps it: a missing one is empty.
std::u16string reportText(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// The player reference a queued report holds, given back however its task ends.
struct InnerListenerPlayerHold {
  explicit InnerListenerPlayerHold(IRkMediaAssetRequestTarget* held) : target(held) {}
  InnerListenerPlayerHold(const InnerListenerPlayerHold&) = delete;
  InnerListenerPlayerHold& operator=(const InnerListenerPlayerHold&) = delete;
  ~InnerListenerPlayerHold() { target->ReleaseTarget(); }
  IRkMediaAssetRequestTarget* const target;
};

// One question's answer, shared by the asking thread and the task, which may
// finish after the question gave up on it.
struct InnerListenerAnswer {
  std::mutex lock;
  std::condition_variable ready;
  bool given = false;
  int64_t value = 0;
};

}  // namespace

RkPlayerDownloadProxyInnerListenerImpl::RkPlayerDownloadProxyInnerListenerImpl(
    RkPlayer* player, std::shared_ptr<RkPlayerWeakLink> link, RkPlayerListenersMgr* listenersMgr,
    std::shared_ptr<pplx::scheduler_interface> scheduler, std::u16string logTag, support::Clock& clock)
    : m_player(player),
      m_link(std::move(link)),
      m_listenersMgr(listenersMgr),
      m_scheduler(std::move(scheduler)),
      m_logTag(std::move(logTag)),
      m_clock(clock) {}

RkPlayerDownloadProxyInnerListenerImpl::~RkPlayerDownloadProxyInnerListenerImpl() {
  if (m_assetRequest) m_assetRequest->Release();
}

bool RkPlayerDownloadProxyInnerListenerImpl::Post(const char16_t* function, Work work) {
  // Never a plain AddRef: on the library's thread that could bring back a
  // player whose count already reached 0.
  IRkMediaAssetRequestTarget* held = m_link ? m_link->Hold() : nullptr;
  if (!held) return false;
  std::shared_ptr<InnerListenerPlayerHold> hold;
  try {
    hold = std::make_shared<InnerListenerPlayerHold>(held);
  } catch (const std::exception& error) {
    held->ReleaseTarget();
    RK_SDK_LOG(ERROR, m_logTag.c_str(), function, u"%ls, the task could not be made: %hs", function, error.what());
    return false;
  }
  try {
    rk_lorvex::rkScheduleFunction(
        m_scheduler, [self = shared_from_this(), hold = std::move(hold), work = std::move(work), function]() mutable {
          try {
            work(*self->m_player, *self);
          } catch (const std::exception& error) {
            RK_SDK_LOG(ERROR, self->m_logTag.c_str(), function, u"%ls, the task failed: %hs", function, error.what());
          } catch (...) {
            RK_SDK_LOG(ERROR, self->m_logTag.c_str(), function, u"%ls, the task failed", function);
          }
          // The player may end here, on the API thread; the listener
          // lives on with this task until it returned.
          hold.reset();
        });
    return true;
  } catch (const std::exception& error) {
    // The task's copy of the hold gave the reference back as it went.
    RK_SDK_LOG(ERROR, m_logTag.c_str(), function, u"%ls, the task could not be queued: %hs", function, error.what());
    return false;
  }
}

int64_t RkPlayerDownloadProxyInnerListenerImpl::Ask(const char16_t* function, std::atomic<int64_t>& last,
                                                    std::function<int64_t(RkPlayer&)> question) {
  auto answer = std::make_shared<InnerListenerAnswer>();
  const bool queued = Post(function, [answer, question = std::move(question)](RkPlayer& player, auto&) {
    const int64_t value = question(player);
    std::lock_guard lock(answer->lock);
    answer->value = value;
    answer->given = true;
    answer->ready.notify_all();
  });
  if (!queued) return last.load();
  std::unique_lock lock(answer->lock);
  const int64_t deadlineUs = m_clock.nowUs() + kAnswerWaitUs;
  while (!answer->given && !m_clock.waitUntil(answer->ready, lock, deadlineUs)) {
  }
  // An answer that comes later is not kept: the library was told the last one.
  if (!answer->given) return last.load();
  last.store(answer->value);
  return answer->value;
}

void RkPlayerDownloadProxyInnerListenerImpl::ReportInfo(RkPlayer& player, int32_t infoType, int64_t param1,
                                                        IRkPlayerMsgParams* params) {
  // The listeners manager holds its own reference until the host had it.
  m_listenersMgr->OnInfo(&player, infoType, param1, 0, params);
  if (params) params->Release();
}

void RkPlayerDownloadProxyInnerListenerImpl::OnDownloadProgressUpdate(int32_t playableMs, int32_t speed,
                                                                      int64_t downloaded, int64_t total,
                                                                      IRkMap* extra) {
  Post(u"RkPlayerDownloadProxyInnerListenerImpl::OnDownloadProgressUpdate",
       [=, held = rkHoldArgument(extra)](RkPlayer& player, RkPlayerDownloadProxyInnerListenerImpl& self) {
         player.OnDownloadProgressUpdate(playableMs, speed, downloaded, total, held.get());
         self.ReportInfo(player, kInfoProgress, 0,
                         new RkPlayerDownloadProgressUpdateMsgParams(playableMs, speed, downloaded, total));
       });
}

void RkPlayerDownloadProxyInnerListenerImpl::OnDownloadFinish() {
  Post(u"RkPlayerDownloadProxyInnerListenerImpl::OnDownloadFinish",
       [](RkPlayer& player, RkPlayerDownloadProxyInnerListenerImpl& self) {
         self.ReportInfo(player, kInfoDownloadFinish, 0, nullptr);
       });
}

// The library's notices mean nothing to the player.
void RkPlayerDownloadProxyInnerListenerImpl::OnProxyNotice(int32_t, int32_t, void*) {}

void RkPlayerDownloadProxyInnerListenerImpl::OnNoMoreData(int32_t kind, IRkMap* info) {
  if (kind != kNoMoreDataReported) return;
  Post(u"RkPlayerDownloadProxyInnerListenerImpl::OnNoMoreData",
       [held = rkHoldArgument(info)](RkPlayer& player, RkPlayerDownloadProxyInnerListenerImpl& self) {
         self.ReportInfo(player, kInfoNoMoreData, 0, new RkPlayerNoMoreDataMsgParams(held.get()));
       });
}

void RkPlayerDownloadProxyInnerListenerImpl::OnPlayCdnUrlUpdate(const char16_t* cdnUrl) {
  if (!cdnUrl) return;
  Post(u"RkPlayerDownloadProxyInnerListenerImpl::OnPlayCdnUrlUpdate",
       [url = std::u16string(cdnUrl)](RkPlayer& player, RkPlayerDownloadProxyInnerListenerImpl& self) {
         player.OnPlayCdnUrlUpdate(url.c_str());
         self.ReportInfo(player, kInfoCdnUrl, 0, new RkPlayerPlayCdnUrlUpdateMsgParams(url));
       });
}

// The fourth text is not the player's.
void RkPlayerDownloadProxyInnerListenerImpl::OnPlayCdnInfoUpdate(const char16_t* cdnUrl, const char16_t* cdnIp,
                                                                 const char16_t* userIp, const char16_t*) {
  Post(u"RkPlayerDownloadProxyInnerListenerImpl::OnPlayCdnInfoUpdate",
       [url = reportText(cdnUrl), ip = reportText(cdnIp), uip = reportText(userIp)](
           RkPlayer& player, RkPlayerDownloadProxyInnerListenerImpl& self) {
         player.OnPlayCdnInfoUpdate(url.c_str(), ip.c_str(), uip.c_str());
         self.ReportInfo(player, kInfoCdnInfo, 0, new RkPlayerPlayCdnInfoUpdateMsgParams(url, ip, uip));
       });
}

void RkPlayerDownloadProxyInnerListenerImpl::OnMediaAssetExpired(IRkMap* info) {
  Post(u"RkPlayerDownloadProxyInnerListenerImpl::OnMediaAssetExpired",
       [held = rkHoldArgument(info)](RkPlayer& player, RkPlayerDownloadProxyInnerListenerImpl& self) {
         // One request for the player's life: the host may answer any report through it.
         if (!self.m_assetRequest) self.m_assetRequest = new RkMediaAssetRequest(self.m_link, self.m_scheduler);
         self.m_listenersMgr->OnMediaAssetExpired(&player, held.get(), self.m_assetRequest);
       });
}

void RkPlayerDownloadProxyInnerListenerImpl::OnDownloadStatusUpdate(int32_t status) {
  Post(u"RkPlayerDownloadProxyInnerListenerImpl::OnDownloadStatusUpdate",
       [status](RkPlayer& player, RkPlayerDownloadProxyInnerListenerImpl& self) {
         self.ReportInfo(player, kInfoDownloadStatus, status, nullptr);
       });
}

void RkPlayerDownloadProxyInnerListenerImpl::OnDownloadProtocolUpdate(const char16_t* protocol,
                                                                      const char16_t* version) {
  Post(u"RkPlayerDownloadProxyInnerListenerImpl::OnDownloadProtocolUpdate",
       [protocolText = reportText(protocol), versionText = reportText(version)](
           RkPlayer& player, RkPlayerDownloadProxyInnerListenerImpl& self) {
         player.OnDownloadProtocolUpdate(protocolText.c_str(), versionText.c_str());
         self.ReportInfo(player, kInfoProtocol, 0,
                         new RkPlayerDownloadProtocolUpdateMsgParams(protocolText, versionText));
       });
}

int64_t RkPlayerDownloadProxyInnerListenerImpl::GetPlayerBufferLength() {
  return Ask(u"RkPlayerDownloadProxyInnerListenerImpl::GetPlayerBufferLength", m_lastBufferLength,
             [](RkPlayer& player) { return player.GetBufferedAheadMs(); });
}

int64_t RkPlayerDownloadProxyInnerListenerImpl::GetCurrentPositionMs() {
  // The player's own query: on its API thread it runs at once.
  return Ask(u"RkPlayerDownloadProxyInnerListenerImpl::GetCurrentPositionMs", m_lastPositionMs,
             [](RkPlayer& player) { return player.GetCurrentPositionMs(); });
}

int32_t RkPlayerDownloadProxyInnerListenerImpl::GetCurrentClipIndex() {
  // Bounded like the other two: an unbounded wait here would hold the
  // library's thread while an API task that stops a play task waits for it.
  return static_cast<int32_t>(Ask(u"RkPlayerDownloadProxyInnerListenerImpl::GetCurrentClipIndex", m_lastClipIndex,
                                  [](RkPlayer& player) -> int64_t { return player.GetCurrentClipIndex(); }));
}
