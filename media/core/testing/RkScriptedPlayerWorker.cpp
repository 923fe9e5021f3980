#include "media/core/testing/RkScriptedPlayerWorker.h"

#include "media/core/player/IRkPlayerMessageCallback.h"
#include "media/core/player/RkPlayerAPI.h"
#include "media/core/player/RkPlayerStageCallbacks.h"

class RkScriptedPlayerWorker final : public IRkPlayerWorker {
 public:
  explicit RkScriptedPlayerWorker(std::shared_ptr<RkPlayerWorkerScript> script) : m_script(std::move(script)) {}
  // Counting here is what lets waitForWorkersDestroyed return once the player has dropped its
  // worker.
  ~RkScriptedPlayerWorker() override { m_script->workerDestroyed(); }
  // Doubles as the sign of life of the worker: waitForWorker returns after this call has passed
  // non-null runtime parameters.
  void setStageCallbacks(const RkPlayerStageCallbacks& callbacks) override { m_script->workerMade(callbacks); }
  int32_t handleStateMessage(RkMessageQueue::MessageBlock& b) override {
    return handle(RkPlayerMessageGroup::kState, b);
  }
  int32_t handleOthersMessage(RkMessageQueue::MessageBlock& b) override {
    return handle(RkPlayerMessageGroup::kOthers, b);
  }
  int32_t handleDemuxerMessage(RkMessageQueue::MessageBlock& b) override {
    return handle(RkPlayerMessageGroup::kDemuxer, b);
  }
  int32_t handleDecoderMessage(RkMessageQueue::MessageBlock& b) override {
    return handle(RkPlayerMessageGroup::kDecoder, b);
  }
  int32_t handleRenderMessage(RkMessageQueue::MessageBlock& b) override {
    return handle(RkPlayerMessageGroup::kRender, b);
  }
  int32_t handleMiscMessage(RkMessageQueue::MessageBlock& b) override { return handle(RkPlayerMessageGroup::kMisc, b); }
  void detachClient() override { m_script->detach(); }

 private:
  int32_t handle(RkPlayerMessageGroup group, RkMessageQueue::MessageBlock& block) {
    return m_script->handle(group, block);
  }
  std::shared_ptr<RkPlayerWorkerScript> m_script;
};

namespace {

// Keeps copies as text, so a record stays readable after the block and its object are gone. The
// first matching cast decides the class name; a null object leaves "none" and an empty text.
void copyParams(const IRkMessageParamsObject* object, RkScriptedBlockRecord& record) {
  if (!object) return;
  if (auto* source = dynamic_cast<const RkPlayerMessageParamsDataSource*>(object)) {
    record.paramsClass = "DataSource";
    record.paramsText = source->url;
    record.headers = source->httpHeaders;
  } else if (auto* filter = dynamic_cast<const RkPlayerMessageParamsFFmpegFilter*>(object)) {
    record.paramsClass = "FFmpegFilter";
    record.paramsText = filter->params;
  } else if (auto* dummy = dynamic_cast<const RkPlayerMessageParamsOptionObjectDummy*>(object)) {
    record.paramsClass = "OptionObjectDummy";
    record.paramsText = std::to_string(dummy->value);
  } else if (auto* subtitle = dynamic_cast<const RkPlayerMessageParamsOptionObjectSubtitleRenderParams*>(object)) {
    record.paramsClass = "OptionObjectSubtitleRenderParams";
    record.paramsText = subtitle->params.fontFamily;
  } else if (dynamic_cast<const RkPlayerMessageParamsInitConfig*>(object)) {
    record.paramsClass = "InitConfig";
  } else if (auto* info = dynamic_cast<const RkPlayerMessageParamsSubtitleInfo*>(object)) {
    record.paramsClass = "SubtitleInfo";
    // Joined with a colon: infoType 2 with the text "abc" gives "2:abc".
    record.paramsText = std::to_string(info->infoType) + ":" + info->text;
  } else if (auto* codec = dynamic_cast<const RkPlayerMessageParamsMediaCodecInfo*>(object)) {
    record.paramsClass = "MediaCodecInfo";
    record.paramsText = std::to_string(codec->type) + ":" + codec->text;
  } else if (auto* drm = dynamic_cast<const RkPlayerMessageParamsMediaDrmInfo*>(object)) {
    record.paramsClass = "MediaDrmInfo";
    record.paramsText = std::to_string(drm->byteValue1) + ":" + std::to_string(drm->byteValue2) + ":" + drm->text +
                        ":" + std::to_string(drm->value);
  } else if (auto* programs = dynamic_cast<const RkPlayerMessageParamsProgramInfo*>(object)) {
    record.paramsClass = "ProgramInfo";
    // Each url is followed by a semicolon, the last one too: two programs a and b give "a;b;".
    for (const RkProgramInfo& program : programs->programs) record.paramsText += program.url + ";";
  } else if (auto* audio = dynamic_cast<const RkPlayerMessageParamsDemuxerAudioParams*>(object)) {
    record.paramsClass = "DemuxerAudioParams";
    // One field stands for the whole structure here and in the next branches, enough to tell which
    // parameters arrived: a rate of 48000 gives "48000".
    record.paramsText = std::to_string(audio->params.audioSampleRate);
  } else if (auto* video = dynamic_cast<const RkPlayerMessageParamsDemuxerVideoParams*>(object)) {
    record.paramsClass = "DemuxerVideoParams";
    record.paramsText = std::to_string(video->params.videoWidth);
  } else if (auto* videoFrame = dynamic_cast<const RkPlayerMessageParamsVideoFrameParams*>(object)) {
    record.paramsClass = "VideoFrameParams";
    record.paramsText = std::to_string(videoFrame->params.width);
  } else if (auto* audioFrame = dynamic_cast<const RkPlayerMessageParamsAudioFrameParams*>(object)) {
    record.paramsClass = "AudioFrameParams";
    record.paramsText = std::to_string(audioFrame->params.sampleRate);
  } else if (auto* starting = dynamic_cast<const RkPlayerMessageParamsAVDataStartingEvent*>(object)) {
    record.paramsClass = "AVDataStartingEvent";
    record.paramsText = std::to_string(starting->event.typeFlags);
  } else if (auto* ending = dynamic_cast<const RkPlayerMessageParamsAVDataEndingEvent*>(object)) {
    record.paramsClass = "AVDataEndingEvent";
    record.paramsText = std::to_string(ending->event.typeFlags);
  } else {
    // Sets an object of an unlisted class apart from no object at all, which reads "none".
    record.paramsClass = "other";
  }
}

}  // namespace

// The empty deleter lets the workers hold a shared_ptr to a script they don't own: when the last
// of them goes, the script is left alone.
RkPlayerWorkerFactory RkPlayerWorkerScript::factory() {
  // The script outlives the player in every test; the workers share it.
  std::shared_ptr<RkPlayerWorkerScript> self(this, [](RkPlayerWorkerScript*) {});
  return [self](const rk_utils::RkCoreContext&, RkMessageQueue*) -> std::unique_ptr<IRkPlayerWorker> {
    return std::make_unique<RkScriptedPlayerWorker>(self);
  };
}

// Fills the record before the action runs and stores it afterwards. The interrupt flags therefore
// show the state on arrival, and a test that has waited for a record knows that the block's action
// has returned. A block whose action is held at the gate is not in the records yet.
int32_t RkPlayerWorkerScript::handle(RkPlayerMessageGroup group, RkMessageQueue::MessageBlock& block) {
  RkScriptedBlockRecord record;
  record.type = block.msgType;
  record.group = group;
  record.sync = block.bSync;
  record.quiet = block.bNoLog;
  record.code = block.nParam1;
  record.int1 = block.nParam2;
  record.int2 = block.nParam3;
  record.long1 = block.lParam1;
  record.long2 = block.lParam2;
  record.value = block.fParam;
  record.flag = block.bParam;
  record.pointer = block.pParam;
  copyParams(block.pParamsObject, record);
  // Without a watched player both flags stay false. The pointer is atomic because watch() sets it
  // without taking the mutex.
  if (RkPlayerAPI* player = m_player.load()) {
    record.rendererInterrupted = player->isRendererInterrupted();
    record.demuxerInterrupted = player->isDemuxerInterrupted();
  }
  Action action;
  int32_t result = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // After detach() a new callback is still recorded as a block but no longer becomes the client.
    // A null pointer clears the client.
    if (block.msgType == RK_PLAYER_MSG_API_SET_MESSAGE_CALLBACK && !m_detached)
      m_client = static_cast<IRkPlayerMessageCallback*>(block.pParam);
    auto found = m_actions.find(block.msgType);
    // Copied, so that it can run after the lock is released and a setAction meanwhile does not
    // disturb it.
    if (found != m_actions.end()) action = found->second;
    auto scripted = m_results.find(block.msgType);
    // Picked before the action runs: a setResult for the same type made inside the action counts
    // from the next block on.
    if (scripted != m_results.end()) result = scripted->second;
  }
  // Must run without the mutex. Actions may call client() or waitAtGate(), which lock it
  // themselves, and the mutex is not recursive.
  if (action) action(block);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.push_back(std::move(record));
  }
  // Waiters with different conditions share m_cond, so waking just one could wake the wrong one.
  m_cond.notify_all();
  return result;
}

void RkPlayerWorkerScript::setResult(int32_t type, int32_t result) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Holds for later blocks of the type until replaced; types without an entry answer 0.
  m_results[type] = result;
}

void RkPlayerWorkerScript::setAction(int32_t type, Action action) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_actions[type] = std::move(action);
}

std::vector<RkScriptedBlockRecord> RkPlayerWorkerScript::records() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Returns a copy, so the caller can walk it while the player thread adds records.
  return m_records;
}

std::vector<int32_t> RkPlayerWorkerScript::types() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<int32_t> out;
  for (const RkScriptedBlockRecord& r : m_records) out.push_back(r.type);
  return out;
}

void RkPlayerWorkerScript::waitForRecords(size_t count) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Counts from the creation of the script and across workers, as records are not removed: with 2
  // stored, waiting for 3 needs one more block.
  m_cond.wait(lock, [&] { return m_records.size() >= count; });
}

IRkPlayerMessageCallback* RkPlayerWorkerScript::client() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_client;
}

IRkPlayerRuntimeParamsCallback* RkPlayerWorkerScript::runtimeParams() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_runtimeParams;
}

RkPlayerStageCallbacks RkPlayerWorkerScript::stageCallbacks() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stageCallbacks;
}

// A later worker's callbacks replace the earlier ones. Both fields change under one lock, so after
// waitForWorker the full record is there as well.
void RkPlayerWorkerScript::workerMade(const RkPlayerStageCallbacks& callbacks) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_runtimeParams = callbacks.runtimeParams;
  m_stageCallbacks = callbacks;
  m_cond.notify_all();
}

void RkPlayerWorkerScript::waitForWorker() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The pointer is not reset when a worker goes, so this waits for the first worker only.
  m_cond.wait(lock, [&] { return m_runtimeParams != nullptr; });
}

bool RkPlayerWorkerScript::clientDetached() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_detached;
}

// Permanent for the script: a worker made later finds the flag still set.
void RkPlayerWorkerScript::detach() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_detached = true;
  m_client = nullptr;
}

int RkPlayerWorkerScript::workersDestroyed() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_workersDestroyed;
}

void RkPlayerWorkerScript::workerDestroyed() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_workersDestroyed;
  m_cond.notify_all();
}

void RkPlayerWorkerScript::waitForWorkersDestroyed(int count) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The count is a running total over the workers made from this script.
  m_cond.wait(lock, [&] { return m_workersDestroyed >= count; });
}

// The gate starts open, so close it before posting the block whose action should stop there.
void RkPlayerWorkerScript::closeGate() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_gateOpen = false;
}

void RkPlayerWorkerScript::openGate() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_gateOpen = true;
  m_cond.notify_all();
}

// Announces itself before waiting, which wakes waitUntilSomeoneAtGate. If the gate is open, the
// wait returns without giving up the lock, and the count goes from 0 to 1 and back unseen.
void RkPlayerWorkerScript::waitAtGate() {
  std::unique_lock<std::mutex> lock(m_mutex);
  ++m_atGate;
  m_cond.notify_all();
  m_cond.wait(lock, [&] { return m_gateOpen; });
  --m_atGate;
}

void RkPlayerWorkerScript::waitUntilSomeoneAtGate() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cond.wait(lock, [&] { return m_atGate > 0; });
}
