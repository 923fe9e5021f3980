// The player's side of its download proxy: what the outside library reports
// about the player's download (progress, CDN, protocol, status, its end, an
// expired asset) becomes a task on the player's API scheduler, which records
// it in the player and hands the host an SDK info with a message parameter
// object; the library's three questions about the playback position are
// answered from that scheduler too.
//
// The library calls from its own threads, several at once, and a question
// may come while an API task waits for the library (stopping a play task
// waits for the callbacks in progress). So every question waits for at most
// 50 ms on the injected clock and then answers what it answered last time.
// The player is reached through its weak link: a report that comes once the
// player's destruction began is dropped, and a question answers at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "media/api/IRkPlayerDownloadProxyInnerListener.h"

class IRkPlayerMsgParams;
class RkMediaAssetRequest;
class RkPlayer;
class RkPlayerListenersMgr;
class RkPlayerWeakLink;
namespace pplx {
struct scheduler_interface;
}
namespace support {
class Clock;
}

class RkPlayerDownloadProxyInnerListenerImpl final
    : public IRkPlayerDownloadProxyInnerListener,
      public std::enable_shared_from_this<RkPlayerDownloadProxyInnerListenerImpl> {
 public:
  // The longest a question of the library waits for the API scheduler.
  static constexpr int64_t kAnswerWaitUs = 50'000;

  // `player` and `listenersMgr` are the owning player's and are used only
  // while a task holds a reference on the player, taken through `link`.
  // `clock` must outlive the listener.
  RkPlayerDownloadProxyInnerListenerImpl(RkPlayer* player, std::shared_ptr<RkPlayerWeakLink> link,
                                         RkPlayerListenersMgr* listenersMgr,
                                         std::shared_ptr<pplx::scheduler_interface> scheduler, std::u16string logTag,
                                         support::Clock& clock);
  ~RkPlayerDownloadProxyInnerListenerImpl() override;
  RkPlayerDownloadProxyInnerListenerImpl(const RkPlayerDownloadProxyInnerListenerImpl&) = delete;
  RkPlayerDownloadProxyInnerListenerImpl& operator=(const RkPlayerDownloadProxyInnerListenerImpl&) = delete;

  void OnDownloadProgressUpdate(int32_t playableMs, int32_t speed, int64_t downloaded, int64_t total,
                                IRkMap* extra) override;
  void OnDownloadFinish() override;
  void OnProxyNotice(int32_t first, int32_t second, void* extra) override;
  void OnNoMoreData(int32_t kind, IRkMap* info) override;
  void OnPlayCdnUrlUpdate(const char16_t* cdnUrl) override;
  void OnPlayCdnInfoUpdate(const char16_t* cdnUrl, const char16_t* cdnIp, const char16_t* userIp,
                           const char16_t* extra) override;
  void OnMediaAssetExpired(IRkMap* info) override;
  void OnDownloadStatusUpdate(int32_t status) override;
  void OnDownloadProtocolUpdate(const char16_t* protocol, const char16_t* version) override;
  int64_t GetPlayerBufferLength() override;
  int64_t GetCurrentPositionMs() override;
  int32_t GetCurrentClipIndex() override;

 private:
  using Work = std::function<void(RkPlayer&, RkPlayerDownloadProxyInnerListenerImpl&)>;

  // Queues `work` on the API scheduler with a reference on the player;
  // false (nothing queued) once the player's count reached 0.
  bool Post(const char16_t* function, Work work);
  // Queues `question` and waits for its answer up to kAnswerWaitUs; the
  // answer is kept in `last`, which answers a question that timed out or
  // could not be queued.
  int64_t Ask(const char16_t* function, std::atomic<int64_t>& last, std::function<int64_t(RkPlayer&)> question);
  // The info `infoType` for the host, with `params` (released here; may be null).
  void ReportInfo(RkPlayer& player, int32_t infoType, int64_t param1, IRkPlayerMsgParams* params);

  RkPlayer* const m_player;
  const std::shared_ptr<RkPlayerWeakLink> m_link;
  RkPlayerListenersMgr* const m_listenersMgr;
  const std::shared_ptr<pplx::scheduler_interface> m_scheduler;
  const std::u16string m_logTag;
  support::Clock& m_clock;
  // Made on the first expired asset and handed out with every one; touched
  // on the API scheduler only.
  RkMediaAssetRequest* m_assetRequest = nullptr;
  // The last answers of the three questions; two calls of one question may overlap.
  std::atomic<int64_t> m_lastBufferLength{0};
  std::atomic<int64_t> m_lastPositionMs{0};
  std::atomic<int64_t> m_lastClipIndex{0};
};
