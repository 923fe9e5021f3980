// The child's half of a remote player: it connects to the player pipe that the
// host's RkPlayerProxy serves, owns the core player, answers every player
// request (category 2) with the core player's result, hands presenter
// requests (category 4) to its RkPresentStub, and sends the core's events and
// frames back as player callback requests (category 3), each waiting for the
// host's reply. The command catalogue is RkRemoteCatalogue.h.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "media/core/player/IRkPlayerMessageCallback.h"
#include "media/core/renderer/audio/IRkAudioRenderManager.h"
#include "media/core/renderer/video/IRkVideoFrameCallback.h"
#include "media/multiprocess/IRkIpcListener.h"
#include "media/multiprocess/RkRefPtr.h"

class IRkIpcChannel;
class IRkStubCore;
class IRkWindowsPlayer;
class IRkWindowsPlayerInitConfig;
class RkFrameTransferBuffer;
class RkIpcStreamMessage;
class RkPresentStub;

// Init's failures.
inline constexpr int32_t kRkErrorStubChannelInit = 11090011;
inline constexpr int32_t kRkErrorStubConnect = 11090012;
inline constexpr int32_t kRkErrorStubCorePlayer = 11090013;

class RkPlayerStub final : public IRkIpcListener,
                           public IRkPlayerMessageCallback,
                           public IRkAudioFrameCallback,
                           public IRkVideoFrameCallback {
 public:
  explicit RkPlayerStub(IRkStubCore& core);
  // Release.
  ~RkPlayerStub() override;
  RkPlayerStub(const RkPlayerStub&) = delete;
  RkPlayerStub& operator=(const RkPlayerStub&) = delete;

  // Connects to the player pipe `baseName` ("\\.\Pipe\Player1") and makes
  // the core player: 0, kRkErrorStubChannelInit, kRkErrorStubConnect or
  // kRkErrorStubCorePlayer (logged; everything made so far released). Once.
  int32_t Init(const std::string& baseName);

  // The core player's id, -1 without one.
  int32_t PlayerId();

  // IRkIpcListener: requests are answered; the channel's news is not needed
  // (the service hears of a lost host on its own pipe).
  RkIpcMessage OnRequest(const RkIpcMessage& request) override;
  void OnConnected(const RkIpcMessage&) override {}
  void OnError(int) override {}

  // IRkPlayerMessageCallback, installed on the core player by the host's
  // setMessageCallback.
  void onASyncCallResult(int32_t callType, int64_t opaque, int32_t errorType, int32_t errorCode) override;
  void onInfoLong(int32_t infoType, int64_t param1, int64_t param2) override;
  void onInfoObject(int32_t infoType, void* object) override;
  void onError(int32_t errorType, int32_t errorCode) override;
  void onDetailInfo(RkPlayerDetailInfo*) override {}

  // Frame callbacks: the frame is packed into shared memory and announced;
  // it is neither kept nor released.
  void onRkFrame(RkFrame* frame, int32_t index, int32_t flags) override;  // video
  void onRkFrame(RkFrame* frame, int32_t flags) override;                 // audio

 private:
  RkIpcMessage OnPlayerCall(const RkIpcMessage& request);
  void ReadInitConfig(RkIpcStreamMessage& request, IRkWindowsPlayerInitConfig& config);
  int32_t SetInitConfig(RkIpcStreamMessage& request);
  void Snapshot(RkIpcStreamMessage& reply);
  // Sends a callback request and waits for the host's reply; logs one line
  // under `label` when none came.
  void SendCallback(const RkIpcStreamMessage& request, const char* label);
  void Release();

  IRkStubCore& core_;
  IRkWindowsPlayer* player_ = nullptr;
  RkRefPtr<IRkIpcChannel> channel_;
  std::unique_ptr<RkPresentStub> presenter_;
  // The configuration of the latest setInitConfig; the core copies what it
  // is given, so the one it replaces is destroyed at once.
  std::mutex configMutex_;
  IRkWindowsPlayerInitConfig* config_ = nullptr;
  // Frame writers, made on first use. One block of a purpose is in flight at a
  // time: each lock is held from the write until the host's reply.
  std::mutex videoMutex_;
  std::unique_ptr<RkFrameTransferBuffer> videoWriter_;
  std::mutex audioMutex_;
  std::unique_ptr<RkFrameTransferBuffer> audioWriter_;
  std::mutex snapshotMutex_;
  std::unique_ptr<RkFrameTransferBuffer> snapshotWriter_;
};
