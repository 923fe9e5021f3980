// Test helper: a player worker driven by a script. It records every block the
// player thread hands it (with the interrupt flags of the player at that
// moment), answers with scripted results, runs scripted actions on the player
// thread (to call the client's callback, or to block until a test opens a
// gate), and keeps the message callback that SET_MESSAGE_CALLBACK carried.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/core/player/IRkPlayerWorker.h"
#include "media/core/player/RkPlayerMessageParams.h"
#include "media/core/player/RkPlayerMessages.h"
#include "media/core/player/RkPlayerStageCallbacks.h"

class IRkPlayerMessageCallback;
class IRkPlayerRuntimeParamsCallback;
class RkPlayerAPI;

struct RkScriptedBlockRecord {
  int32_t type = -1;
  RkPlayerMessageGroup group = RkPlayerMessageGroup::kMisc;
  bool sync = false;
  bool quiet = false;
  int32_t code = 0;
  int32_t int1 = 0;
  int32_t int2 = 0;
  int64_t long1 = 0;
  int64_t long2 = 0;
  float value = 0.0f;
  bool flag = false;
  void* pointer = nullptr;
  // A copy of the parameter object's contents, by class; "none" without one.
  std::string paramsClass = "none";
  std::string paramsText;  // url, filter text or option value
  RkHttpHeaderList headers;
  bool rendererInterrupted = false;
  bool demuxerInterrupted = false;
};

class RkPlayerWorkerScript {
 public:
  using Action = std::function<void(RkMessageQueue::MessageBlock& block)>;

  // The factory to hand to the player; every worker it makes follows this
  // script.
  RkPlayerWorkerFactory factory();
  // The player whose flags the records show.
  void watch(RkPlayerAPI* player) { m_player.store(player); }

  void setResult(int32_t type, int32_t result);
  // Runs on the player thread while the worker handles a block of `type`,
  // before the result is returned.
  void setAction(int32_t type, Action action);

  std::vector<RkScriptedBlockRecord> records();
  std::vector<int32_t> types();
  // Waits (no time limit: a hang is the failure) until `count` blocks were
  // handled.
  void waitForRecords(size_t count);
  IRkPlayerMessageCallback* client();
  // The runtime parameters the player handed to its worker (null until the
  // player thread has made the worker).
  IRkPlayerRuntimeParamsCallback* runtimeParams();
  // The whole record the player handed to its worker.
  RkPlayerStageCallbacks stageCallbacks();
  void waitForWorker();
  bool clientDetached();
  int workersDestroyed();
  void waitForWorkersDestroyed(int count);

  // A gate that actions can wait at.
  void closeGate();
  void openGate();
  void waitAtGate();
  // Waits until some action waits at the gate.
  void waitUntilSomeoneAtGate();

 private:
  friend class RkScriptedPlayerWorker;
  int32_t handle(RkPlayerMessageGroup group, RkMessageQueue::MessageBlock& block);
  void detach();
  void workerDestroyed();
  void workerMade(const RkPlayerStageCallbacks& callbacks);

  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<RkScriptedBlockRecord> m_records;
  std::map<int32_t, int32_t> m_results;
  std::map<int32_t, Action> m_actions;
  std::atomic<RkPlayerAPI*> m_player{nullptr};
  IRkPlayerMessageCallback* m_client = nullptr;
  bool m_detached = false;
  int m_workersDestroyed = 0;
  IRkPlayerRuntimeParamsCallback* m_runtimeParams = nullptr;
  RkPlayerStageCallbacks m_stageCallbacks;
  bool m_gateOpen = true;
  int m_atGate = 0;
};
