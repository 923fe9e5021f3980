/*
 * Turns a host's calls into messages for one player thread and keeps the API state that decides
 * which calls are allowed. A typical call takes the state lock, checks m_playerApiState, fills a
 * Block and posts it; start, pause and the prepare calls then move the state only if the post
 * returned 0. The player thread builds the worker, hands it one message after another and leaves
 * its loop after API_RELEASE. Teardown is nested: doRelease resets, and doReset stops, before the
 * thread is joined and the queue freed. Synchronous posts are refused on the player thread, which
 * would wait for itself.
 */
#include "media/core/player/RkPlayerAPI.h"

#include <initializer_list>
#include <new>
#include <utility>

#include "media/core/demuxer/IRkTrackDemuxer.h"
#include "media/core/player/IRkPlayerMessageCallback.h"
#include "media/core/player/RkPlayerEventAdaptors.h"
#include "media/core/player/RkPlayerInstanceMgr.h"
#include "media/core/player/RkPlayerMessageParams.h"
#include "media/core/player/RkPlayerMessages.h"
#include "media/core/player/RkPlayerOptionNames.h"
#include "media/core/player/RkPlayerStageCallbacks.h"
#include "media/core/player/RkPlayerThreadWorker.h"
#include "media/core/player/RkUrlForLog.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkTimeUtils.h"

namespace {

using Block = RkMessageQueue::MessageBlock;

constexpr const char* kPlayerCoreVersion = "2.29.0.PLAYER_CORE_BUILD_NUMBER.unknown";
// The option-object id that carries subtitle render parameters.
constexpr int32_t kOptionObjectSubtitleRenderParams = 1001;

bool apiStateIn(int32_t state, std::initializer_list<RkPlayerApiState> allowed) {
  for (RkPlayerApiState s : allowed) {
    if (state == s) return true;
  }
  return false;
}

// Serves the log only. setVideoSurfaceWithType posts the number unchanged, so a type of 7 is
// logged as "Unknown" and still reaches the worker.
const char* surfaceTypeName(int32_t type) {
  switch (type) {
    case 0: return "Unspecified";
    case 1: return "TextureView";
    case 2: return "SurfaceView";
    default: return "Unknown";
  }
}

// Copies the pairs, so a message or track record keeps its own headers after the caller's map is
// gone. An empty map gives an empty list.
RkHttpHeaderList headerListOf(const RkHttpHeaderMap& headers) {
  return RkHttpHeaderList(headers.begin(), headers.end());
}

// Player 3 logs as "player3#PlayerAPI", and its queue, which appends to this tag, as
// "player3#PlayerAPIMsgQ".
std::string playerLogTag(int32_t playerId) { return "player" + std::to_string(playerId) + "#PlayerAPI"; }

}  // namespace

// The nothrow new yields a null pointer when memory is short, which runPlayerLoop tests for. The
// factory is called there, so the worker is constructed on the player thread and not on the thread
// that creates the player.
RkPlayerWorkerFactory RkPlayerAPI::defaultWorkerFactory() {
  return [](const rk_utils::RkCoreContext& context, RkMessageQueue* queue) {
    return std::unique_ptr<IRkPlayerWorker>(new (std::nothrow) RkPlayerThreadWorker(context, queue));
  };
}

// Seams without a worker factory make the other constructor fall back to defaultWorkerFactory().
RkPlayerAPI::RkPlayerAPI(int32_t playerId) : RkPlayerAPI(playerId, Seams{}) {}

RkPlayerAPI::RkPlayerAPI(int32_t playerId, Seams seams)
    : m_runtimeParams(playerId),
      m_coreContext(playerId, nullptr),
      m_logTag(playerLogTag(playerId)),
      m_queries(m_runtimeParams, this, m_logTag),
      m_workerFactory(seams.workerFactory ? std::move(seams.workerFactory) : defaultWorkerFactory()) {
  m_runtimeParams.reset();
  m_runtimeParams.setPlayerId(playerId);
  RkPlayerInstanceMgr::getInstance()->onPlayerWillBeConstructed(this);
  // The player can exist without a queue: runPlayerLoop then returns at once, and sendMessage and
  // sendCallbackMessage answer RK_ERROR_GENERAL_FAILED.
  m_pPlayerMsgQ.reset(new (std::nothrow)
                          RkMessageQueue(m_logTag + "MsgQ", &getRkPlayerMessageName, seams.queueObserver));
  if (!m_pPlayerMsgQ) RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "Failed to create m_pPlayerMsgQ\n");
  m_eventAdaptors = std::make_unique<RkPlayerEventAdaptors>(this);
  // Has to come last. The new thread reads m_pPlayerMsgQ, m_workerFactory and m_eventAdaptors
  // without a lock, so all three must be in place before it starts.
  startPlayerThread();
}

RkPlayerAPI::~RkPlayerAPI() {
  RkPlayerInstanceMgr::getInstance()->onPlayerWillBeDestructed(this);
  // doRelease takes no state lock of its own and expects its caller to hold it. After an earlier
  // release() the state is END, and nothing is left to do here.
  std::lock_guard<std::mutex> lock(m_stateLock);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "~RkPlayerAPI, playerApiState:%s\n", stateName());
  if (m_playerApiState.load() != RK_PLAYER_API_STATE_END) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "~RkPlayerAPI, calling doRelease\n");
    doRelease();
  }
}

// ---- player thread ----------------------------------------------------------

void RkPlayerAPI::startPlayerThread() {
  // m_threadLock guards the m_playerThread handle and is separate from m_stateLock. On the release
  // path it is taken second, inside the state lock, so code that holds m_threadLock must not go on
  // to take the state lock.
  std::lock_guard<std::mutex> lock(m_threadLock);
  if (m_playerThread.joinable()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "playerThread has been start already! Do nothing.\n");
    return;
  }
  m_playerThread = RkThread(&RkPlayerAPI::playerThreadFunc, this);
  if (!m_playerThread.joinable()) {
    // Nobody would answer: synchronous posts must fail instead of waiting.
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "Failed to start playerThread\n");
    if (m_pPlayerMsgQ) m_pPlayerMsgQ->setConsumerActive(false);
    return;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "playerThread has been created\n");
}

// stopPlayerThread holds this lock through API_RELEASE and the join, so a call made meanwhile
// waits until the thread has ended and then returns false. The player thread must not call it
// during that time, because the join is waiting for that thread.
bool RkPlayerAPI::isPlayerThreadStarted() {
  std::lock_guard<std::mutex> lock(m_threadLock);
  return m_playerThread.joinable();
}

// Compares with the id that the thread stored itself rather than asking m_playerThread, so it
// needs no m_threadLock and also works while stopPlayerThread holds that lock. Before the thread
// has started and after it has ended, the stored id is the default one, which equals no running
// thread's id.
bool RkPlayerAPI::isOnPlayerThread() const { return m_playerThreadId.load() == std::this_thread::get_id(); }

// Hands the lock over in the caller's `lock`, which keeps it until the end of the caller's scope.
// A client thread waits and gets true. The player thread can get false, with nothing held, and the
// callers then return RK_ERROR_GENERAL_INVALID_STATE, or 0 for a count. Example: a client inside
// prepare() holds the state lock and waits for the worker; a callback on the player thread that
// calls pause() is turned away at once, where a plain lock() would leave both threads waiting for
// each other.
bool RkPlayerAPI::lockState(std::unique_lock<std::mutex>& lock) {
  lock = std::unique_lock<std::mutex>(m_stateLock, std::defer_lock);
  // On the player thread the lock may belong to a client thread that waits
  // for this very thread: take it only when it is free.
  if (isOnPlayerThread()) return lock.try_lock();
  lock.lock();
  return true;
}

// The worker was given the address of m_subtitleFrameCallback, so the null stored here shows there
// without a message. detachClient() is called only on the player thread, the one that runs the
// worker's handlers; on another thread just the two pointers are cleared.
void RkPlayerAPI::detachFromHost() {
  m_messageCallback.store(nullptr);
  m_subtitleFrameCallback.store(nullptr);
  if (m_worker && isOnPlayerThread()) m_worker->detachClient();
}

void RkPlayerAPI::stopPlayerThread() {
  std::lock_guard<std::mutex> lock(m_threadLock);
  if (!m_playerThread.joinable()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "playerThread has been stopped already! Do nothing.\n");
    return;
  }
  // Raised before the post because the loop takes API_RELEASE only after the handler now running
  // has returned. Unlike doStop, this path does not lower the flag again: the thread is ending.
  m_demuxerInterrupted.store(true);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Sending synchronous API_RELEASE\n");
  sendLifecycleMessage(RK_PLAYER_MSG_API_RELEASE);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "API_RELEASE finished\n");
  if (isOnPlayerThread()) {
    m_playerThread.detach();  // refused: a thread cannot join itself
    return;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Joining playerThread\n");
  // The answer to API_RELEASE does not mean that the thread is done. The loop replies first and
  // only then breaks, marks the queue as having no consumer and destroys the worker. The join
  // covers that tail, so doRelease can delete the queue afterwards.
  m_playerThread.join();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Joined playerThread OK\n");
}

void RkPlayerAPI::playerThreadFunc() {
  // Stored before the loop, so that whatever the worker calls back into from its first moment on
  // is recognised as running on the player thread.
  m_playerThreadId.store(std::this_thread::get_id());
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "playerThreadFunc enter\n");
  // Each return of runPlayerLoop comes back here, so the id is also cleared when the queue or the
  // worker could not be made.
  runPlayerLoop();
  // A later thread may get the same id: it is no player thread.
  m_playerThreadId.store(std::thread::id());
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "playerThreadFunc exit\n");
}

void RkPlayerAPI::runPlayerLoop() {
  // A plain pointer is enough for the whole loop, because doRelease deletes the queue only after
  // stopPlayerThread has returned.
  RkMessageQueue* queue = m_pPlayerMsgQ.get();
  if (!queue) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "Fatal: m_pPlayerMsgQ is null");
    return;
  }
  // The worker belongs to this stack frame: it is created, used and destroyed on the player
  // thread.
  std::unique_ptr<IRkPlayerWorker> worker = m_workerFactory(m_coreContext, queue);
  if (!worker) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "Fatal: playerThreadFunc failed to create PlayerThreadWorker!!!");
    // Marks the queue as having no reader, as after a failed thread start, so that a synchronous
    // caller gets an error instead of waiting for an answer that cannot come.
    queue->setConsumerActive(false);
    return;
  }
  // A borrowed pointer for detachFromHost. It is valid only while the loop runs and is set back to
  // null at the end, before `worker` goes out of scope.
  m_worker = worker.get();
  RkPlayerStageCallbacks callbacks = m_eventAdaptors->callbacks();
  // The adaptors supply the other callbacks; these two fields are addresses of this object's own
  // members. The worker therefore works on the same runtime parameters that the API calls read,
  // and sees a changed subtitle callback without being told.
  callbacks.runtimeParams = &m_runtimeParams;
  callbacks.subtitleFrameCallback = &m_subtitleFrameCallback;
  worker->setStageCallbacks(callbacks);

  for (;;) {
    // A new block for each turn, so that a message does not inherit parameters left over from the
    // one before.
    Block block;
    if (queue->getMessage(block, RkMessageQueue::kTakeAny, true) != 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Got empty player message\n");
      continue;
    }
    const char* name = getRkPlayerMessageName(block.msgType);
    // bNoLog drops this line and the one after the handler. getAVSyncClock sets it, and so do the
    // option setters, which have already logged the call with its values.
    if (!block.bNoLog) RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Player thread, got message:%s\n", name);
    const int32_t result = dispatch(*worker, block);
    if (!block.bNoLog) RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Player thread, finished handling %s\n", name);
    // Replies only after the handler has returned. Synchronous callers such as postSnapshot pass
    // the address of a local variable in pParam, and that variable may vanish as soon as the reply
    // wakes them, so nothing may write through it after this line.
    if (block.bSync) queue->replyMessage(result);
    // Tested after the reply: leaving the loop earlier would keep the thread that posted
    // API_RELEASE without its answer.
    if (block.msgType == RK_PLAYER_MSG_API_RELEASE) break;
  }
  // Whatever is posted from now on has no reader.
  queue->setConsumerActive(false);
  m_worker = nullptr;
}

// Runs a message through the handler of its group and returns that handler's result, which the
// loop uses as the answer of a synchronous message and drops for the others. kMisc and a group
// value that has no case here both end at handleMiscMessage.
int32_t RkPlayerAPI::dispatch(IRkPlayerWorker& worker, Block& block) {
  switch (rkPlayerMessageGroupOf(block.msgType)) {
    case RkPlayerMessageGroup::kState: return worker.handleStateMessage(block);
    case RkPlayerMessageGroup::kOthers: return worker.handleOthersMessage(block);
    case RkPlayerMessageGroup::kDemuxer: return worker.handleDemuxerMessage(block);
    case RkPlayerMessageGroup::kDecoder: return worker.handleDecoderMessage(block);
    case RkPlayerMessageGroup::kRender: return worker.handleRenderMessage(block);
    case RkPlayerMessageGroup::kMisc: break;
  }
  return worker.handleMiscMessage(block);
}

// ---- posting ----------------------------------------------------------------

int32_t RkPlayerAPI::sendMessage(Block& block, int32_t postMode) {
  // What a result of 0 means depends on bSync. An asynchronous post returns as soon as the block
  // is queued, so 0 says nothing about the outcome; a synchronous one waits and returns the
  // worker's answer. The queue is null once doRelease has run, so later posts end on this line.
  if (!m_pPlayerMsgQ) return RK_ERROR_GENERAL_FAILED;
  if (block.bSync && isOnPlayerThread()) {
    // The answer would have to come from this very thread.
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "Refused synchronous %s on the player thread\n",
                getRkPlayerMessageName(block.msgType));
    return RK_ERROR_GENERAL_INVALID_STATE;
  }
  if (!block.bSync) return m_pPlayerMsgQ->postMessage(block, RkMessageQueue::kNormalList, postMode);
  // Stays raised for the whole wait, from before the post until the answer is in. Asynchronous
  // posts and those refused above are not counted.
  m_syncPostsWaiting.fetch_add(1);
  const int32_t result = m_pPlayerMsgQ->postMessage(block, RkMessageQueue::kNormalList, postMode);
  m_syncPostsWaiting.fetch_sub(1);
  return result;
}

// Posts to the queue's callback list instead of the normal one and takes no state lock. It does
// not test for the player thread as sendMessage does, so a block posted from that thread must not
// be synchronous.
int32_t RkPlayerAPI::sendCallbackMessage(Block& block, int32_t postMode) {
  if (!m_pPlayerMsgQ) return RK_ERROR_GENERAL_FAILED;
  return m_pPlayerMsgQ->postMessage(block, RkMessageQueue::kCallbackList, postMode);
}

// Common to stop, reset and release: a synchronous block posted with kClearAll, where ordinary
// calls use kAppend. The result is dropped, so the callers go on to their next state whatever the
// answer was. Without a queue it returns at once, which still lets stopPlayerThread join a thread
// that ended for want of that queue.
void RkPlayerAPI::sendLifecycleMessage(int32_t msgType) {
  Block block;
  block.msgType = msgType;
  block.bSync = true;
  if (m_pPlayerMsgQ) sendMessage(block, RkMessageQueue::kClearAll);
}

// Stores without checking the transition. The methods below compare the old state under the state
// lock first, and a new caller has to do the same.
void RkPlayerAPI::setPlayerApiState(RkPlayerApiState state) {
  m_playerApiState.store(state);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@======== Set playerApiState to:%s\n",
              getRkPlayerApiStateName(state));
}

// ---- life cycle -------------------------------------------------------------

void RkPlayerAPI::doStop() {
  // Expects the caller to hold the state lock and to run off the player thread, since API_STOP is
  // synchronous. The check makes a second stop harmless: no message is sent.
  if (m_playerApiState.load() == RK_PLAYER_API_STATE_STOPPED) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "stop, in state STOPPED, do nothing\n");
    return;
  }
  // The flag is up from before the post until the worker has answered. It has to come down again
  // at the end, because a stopped player can be prepared anew, and that prepare must not start out
  // interrupted.
  m_demuxerInterrupted.store(true);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Sending sync API_STOP msg\n");
  sendLifecycleMessage(RK_PLAYER_MSG_API_STOP);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "API_STOP finished\n");
  m_demuxerInterrupted.store(false);
  setPlayerApiState(RK_PLAYER_API_STATE_STOPPED);
}

void RkPlayerAPI::doReset() {
  // Leads back to IDLE by way of STOPPED. From PLAYING the steps are API_STOP, state STOPPED,
  // API_RESET, cleared parameters, state IDLE; from STOPPED the first two fall away. The caller
  // holds the state lock.
  const int32_t state = m_playerApiState.load();
  if (state == RK_PLAYER_API_STATE_IDLE) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "doReset: in IDLE state, do onthing\n");
    return;
  }
  // INITIALIZED goes through the worker too: it holds the parsed source (and,
  // after a failed synchronous prepare, the stages made so far and ERROR),
  // and takes the next source only once it is back in IDLE.
  if (state != RK_PLAYER_API_STATE_STOPPED) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "doReset: NOT in STOPPED state, stop first\n");
    doStop();
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Sending sync API_RESET msg\n");
  sendLifecycleMessage(RK_PLAYER_MSG_API_RESET);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "API_RESET finished\n");
  // Comes after the synchronous API_RESET because the worker holds a pointer to these parameters:
  // cleared earlier, they could be filled again by a handler that was still running.
  m_runtimeParams.reset();
  setPlayerApiState(RK_PLAYER_API_STATE_IDLE);
}

void RkPlayerAPI::doRelease() {
  // Brings a player from whatever state it is in to END. From PAUSED that means stop, reset, end
  // of the thread, then deletion of the queue. The last two must keep this order, as the player
  // loop uses the queue through a plain pointer until it exits. END is final: reset() refuses it,
  // and a repeated release finds nothing to do.
  const int32_t state = m_playerApiState.load();
  if (state == RK_PLAYER_API_STATE_END) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "doRelease: in state END, do nothing\n");
    return;
  }
  if (state != RK_PLAYER_API_STATE_IDLE) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "doRelease: NOT in state IDLE, reset first\n");
    doReset();
  }
  stopPlayerThread();
  // The queue's destructor answers a still waiting synchronous poster.
  m_pPlayerMsgQ.reset();
  setPlayerApiState(RK_PLAYER_API_STATE_END);
}

// ---- state-guarded operations -----------------------------------------------

int32_t RkPlayerAPI::setInitConfig(RkPlayerInitConfig* config) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@== Coming action: setInitConfig, playerApiState:%s\n",
              stateName());
  std::unique_lock<std::mutex> lock;
  if (!lockState(lock)) return RK_ERROR_GENERAL_INVALID_STATE;
  // The pattern of the guarded calls below: hr starts as the wrong-state error and is replaced
  // only in a branch whose check passed, so a state that is not listed falls through to the error
  // log with the right code.
  int32_t hr = RK_ERROR_GENERAL_INVALID_STATE;
  if (!config) {
    hr = RK_ERROR_GENERAL_INVALID_ARG;
  } else if (apiStateIn(m_playerApiState.load(), {RK_PLAYER_API_STATE_IDLE, RK_PLAYER_API_STATE_INITIALIZED})) {
    auto* params = new (std::nothrow) RkPlayerMessageParamsInitConfig();
    if (!params) {
      hr = RK_ERROR_GENERAL_NO_MEMORY;
    } else {
      // The message is asynchronous, so the worker may read the config after this call has
      // returned; it gets a copy rather than the caller's pointer.
      params->initConfig = *config;
      Block block;
      block.msgType = RK_PLAYER_MSG_API_SET_INIT_CONFIG;
      block.pParamsObject = params;
      hr = sendMessage(block, RkMessageQueue::kAppend);
    }
  }
  if (hr != 0)
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "setInitConfig failed, playerApiState:%s, hr:%d\n", stateName(),
                hr);
  return hr;
}

// The short form with no headers. A null url is still passed on, so that the longer form logs the
// call and returns RK_ERROR_GENERAL_INVALID_ARG.
int32_t RkPlayerAPI::setDataSource(const char* url) {
  if (!url) return setDataSourceWithHttpHeader(nullptr, {});
  return setDataSourceWithHttpHeader(url, {});
}

// Accepts a source only in IDLE, so a player that already has one needs reset() first. The url and
// the headers are copied into the message, because the worker reads them later on its own thread.
int32_t RkPlayerAPI::setDataSourceWithHttpHeader(const char* url, RkHttpHeaderMap headers) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@== Coming action: setDataSource, playerApiState:%s, url:%s\n",
              stateName(), url ? rkDataSourceForLog(url).c_str() : "(null)");
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "PlayerCore ver: %s, Compiled for:%s, git commit:%s\n",
              kPlayerCoreVersion, "unknown", "unknown");
  if (!url) return RK_ERROR_GENERAL_INVALID_ARG;
  std::unique_lock<std::mutex> lock;
  if (!lockState(lock)) return RK_ERROR_GENERAL_INVALID_STATE;
  int32_t hr = RK_ERROR_GENERAL_INVALID_STATE;
  if (m_playerApiState.load() == RK_PLAYER_API_STATE_IDLE) {
    auto* params = new (std::nothrow) RkPlayerMessageParamsDataSource();
    if (!params) {
      hr = RK_ERROR_GENERAL_NO_MEMORY;
    } else {
      params->url = url;
      params->httpHeaders = headerListOf(headers);
      Block block;
      block.msgType = RK_PLAYER_MSG_API_SET_DATA_SOURCE;
      block.pParamsObject = params;
      hr = sendMessage(block, RkMessageQueue::kAppend);
      // INITIALIZED means that the source was queued, not that it could be opened: the post does
      // not wait for the worker. A bad url therefore cannot show up in this return value.
      if (hr == 0) setPlayerApiState(RK_PLAYER_API_STATE_INITIALIZED);
    }
  }
  if (hr != 0)
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "setDataSource failed, playerApiState:%s, hr:%d\n", stateName(),
                hr);
  return hr;
}

int32_t RkPlayerAPI::prepare() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@======== Coming action: prepare, playerApiState:%s\n",
              stateName());
  // Comes before the lock and spares the caller the generic refusal in sendMessage.
  if (isOnPlayerThread()) return RK_ERROR_GENERAL_INVALID_STATE;  // would wait for itself
  std::unique_lock<std::mutex> lock;
  if (!lockState(lock)) return RK_ERROR_GENERAL_INVALID_STATE;
  int32_t hr = RK_ERROR_GENERAL_INVALID_STATE;
  // STOPPED is allowed as well as INITIALIZED, so a stopped player can be prepared again without
  // setting its source a second time.
  if (apiStateIn(m_playerApiState.load(), {RK_PLAYER_API_STATE_INITIALIZED, RK_PLAYER_API_STATE_STOPPED})) {
    Block block;
    block.msgType = RK_PLAYER_MSG_API_PREPARE;
    block.bSync = true;
    // The answer is the worker's prepare result: only success makes PREPARED.
    hr = sendMessage(block, RkMessageQueue::kAppend);
    if (hr == 0) setPlayerApiState(RK_PLAYER_API_STATE_PREPARED);
  }
  if (hr != 0)
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "prepare failed, playerApiState:%s, hr:%d\n", stateName(), hr);
  return hr;
}

int32_t RkPlayerAPI::prepareAsync() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@======== Coming action: prepareAsync\n");
  std::unique_lock<std::mutex> lock;
  if (!lockState(lock)) return RK_ERROR_GENERAL_INVALID_STATE;
  int32_t hr = RK_ERROR_GENERAL_INVALID_STATE;
  if (apiStateIn(m_playerApiState.load(), {RK_PLAYER_API_STATE_INITIALIZED, RK_PLAYER_API_STATE_STOPPED})) {
    Block block;
    // The same message as in prepare(), but without bSync. The outcome is not known when the post
    // returns, so the state becomes PREPARING, in which start() is refused while stop() and
    // reset() are accepted.
    block.msgType = RK_PLAYER_MSG_API_PREPARE;
    hr = sendMessage(block, RkMessageQueue::kAppend);
    if (hr == 0) setPlayerApiState(RK_PLAYER_API_STATE_PREPARING);
  }
  if (hr != 0)
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "prepareAsync failed, playerApiState:%s, hr:%d\n", stateName(),
                hr);
  return hr;
}

int32_t RkPlayerAPI::start() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@======== Coming action: start, playerApiState:%s\n", stateName());
  std::unique_lock<std::mutex> lock;
  if (!lockState(lock)) return RK_ERROR_GENERAL_INVALID_STATE;
  // Read once, so that the check, the choice of message and the early return all work on the same
  // value.
  const int32_t state = m_playerApiState.load();
  // Starting a playing player counts as success and posts nothing.
  if (state == RK_PLAYER_API_STATE_PLAYING) return 0;
  int32_t hr = RK_ERROR_GENERAL_INVALID_STATE;
  if (apiStateIn(state, {RK_PLAYER_API_STATE_PREPARED, RK_PLAYER_API_STATE_COMPLETED, RK_PLAYER_API_STATE_PAUSED})) {
    Block block;
    // Only a paused player gets RESUME. PREPARED and COMPLETED both get START.
    block.msgType = state == RK_PLAYER_API_STATE_PAUSED ? RK_PLAYER_MSG_API_RESUME : RK_PLAYER_MSG_API_START;
    hr = sendMessage(block, RkMessageQueue::kAppend);
    if (hr == 0) setPlayerApiState(RK_PLAYER_API_STATE_PLAYING);
  }
  if (hr != 0)
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "start failed, playerApiState:%s, hr:%d\n", stateName(), hr);
  return hr;
}

int32_t RkPlayerAPI::pause() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@======== Coming action: pause, playerApiState:%s\n", stateName());
  std::unique_lock<std::mutex> lock;
  if (!lockState(lock)) return RK_ERROR_GENERAL_INVALID_STATE;
  const int32_t state = m_playerApiState.load();
  // As with start(), a repeated call succeeds without a message. Other states than PLAYING fail:
  // pausing a PREPARED or COMPLETED player returns RK_ERROR_GENERAL_INVALID_STATE.
  if (state == RK_PLAYER_API_STATE_PAUSED) return 0;
  int32_t hr = RK_ERROR_GENERAL_INVALID_STATE;
  if (state == RK_PLAYER_API_STATE_PLAYING) {
    Block block;
    block.msgType = RK_PLAYER_MSG_API_PAUSE;
    hr = sendMessage(block, RkMessageQueue::kAppend);
    if (hr == 0) setPlayerApiState(RK_PLAYER_API_STATE_PAUSED);
  }
  if (hr != 0)
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "pause failed, playerApiState:%s, hr:%d\n", stateName(), hr);
  return hr;
}

int32_t RkPlayerAPI::stop() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@======== Coming action: stop, playerApiState:%s\n", stateName());
  if (isOnPlayerThread()) return RK_ERROR_GENERAL_INVALID_STATE;  // STOP is synchronous
  std::unique_lock<std::mutex> lock;
  if (!lockState(lock)) return RK_ERROR_GENERAL_INVALID_STATE;
  // IDLE, INITIALIZED and END are refused here. doReset can still stop an INITIALIZED player,
  // because it calls doStop directly and so bypasses this list. STOPPED is accepted, and doStop
  // then returns without a message.
  if (!apiStateIn(m_playerApiState.load(),
                  {RK_PLAYER_API_STATE_PREPARING, RK_PLAYER_API_STATE_PREPARED, RK_PLAYER_API_STATE_PLAYING,
                   RK_PLAYER_API_STATE_PAUSED, RK_PLAYER_API_STATE_COMPLETED, RK_PLAYER_API_STATE_STOPPED})) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "stop failed, playerApiState:%s\n", stateName());
    return RK_ERROR_GENERAL_INVALID_STATE;
  }
  doStop();
  return 0;
}

int32_t RkPlayerAPI::reset() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@======== Coming action: reset, playerApiState:%s\n", stateName());
  if (isOnPlayerThread()) return RK_ERROR_GENERAL_INVALID_STATE;  // RESET is synchronous
  std::unique_lock<std::mutex> lock;
  if (!lockState(lock)) return RK_ERROR_GENERAL_INVALID_STATE;
  // After a release there is no thread and no queue left to reset. In IDLE the call returns 0 and
  // doReset sends nothing.
  if (m_playerApiState.load() == RK_PLAYER_API_STATE_END) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "reset failed, playerApiState:%sn", stateName());
    return RK_ERROR_GENERAL_INVALID_STATE;
  }
  doReset();
  return 0;
}

int32_t RkPlayerAPI::release() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@======== Coming action: release, playerApiState:%s\n",
              stateName());
  if (isOnPlayerThread()) return RK_ERROR_GENERAL_INVALID_STATE;  // would join its own thread
  std::unique_lock<std::mutex> lock;
  if (!lockState(lock)) return RK_ERROR_GENERAL_INVALID_STATE;
  // Blocks until the worker has handled the remaining steps and the player thread has been joined.
  // In END it returns 0 again, so calling release() twice is allowed.
  doRelease();
  return 0;
}

int32_t RkPlayerAPI::seekToAsync(int64_t positionMs, int32_t seekMode, int64_t opaque) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "@@======== Coming action: seekToAsync, playerApiState:%s, posMs:%lld, seekMode:%s, opaque:%lld.\n",
              stateName(), rkLogInt64(positionMs), getSeekModeName(seekMode), rkLogInt64(opaque));
  std::unique_lock<std::mutex> lock;
  if (!lockState(lock)) return RK_ERROR_GENERAL_INVALID_STATE;
  const int32_t state = m_playerApiState.load();
  int32_t hr = RK_ERROR_GENERAL_INVALID_STATE;
  if (apiStateIn(state, {RK_PLAYER_API_STATE_PREPARED, RK_PLAYER_API_STATE_PLAYING, RK_PLAYER_API_STATE_PAUSED,
                         RK_PLAYER_API_STATE_COMPLETED})) {
    // A seek needs a known length: with a duration of 0 or less it is refused as a bad argument,
    // even though the state would permit it.
    if (m_runtimeParams.getDurationUs() <= 0) {
      hr = RK_ERROR_GENERAL_INVALID_ARG;
    } else {
      // Callers count in milliseconds, the message and the runtime parameters in microseconds:
      // 1500 becomes 1500000.
      const int64_t targetUs = rkSaturatingMsToUs(positionMs);
      // Recorded before the post, so that the pending target is in place by the time the worker
      // can handle the message. SEEK_MODE_NEXT_CLIP leaves the record alone.
      if (seekMode != SEEK_MODE_NEXT_CLIP) m_runtimeParams.setPendingSeek(targetUs, opaque);
      // A seek after the end sets playback going again, so COMPLETED turns into PLAYING. PREPARED,
      // PLAYING and PAUSED stay as they are, which means that seeking while paused does not start
      // playback.
      if (state == RK_PLAYER_API_STATE_COMPLETED) setPlayerApiState(RK_PLAYER_API_STATE_PLAYING);
      Block block;
      block.msgType = RK_PLAYER_MSG_API_SEEK;
      block.nParam2 = seekMode;
      block.lParam1 = targetUs;
      block.lParam2 = opaque;
      // Posted with kReplaceSameType, not kAppend: an older seek that is still waiting has no
      // value once there is a newer target.
      hr = sendMessage(block, RkMessageQueue::kReplaceSameType);
    }
  }
  if (hr != 0)
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "seekToAsync failed, playerApiState:%s, hr:%d\n", stateName(),
                hr);
  return hr;
}

// Reuses the data source parameters, with `url` carrying the definition id; a null id is sent as
// an empty string. The API state is checked but not changed. Note the fields: here the opaque
// value travels in lParam1, while a seek puts its own in lParam2 because lParam1 holds the
// position.
int32_t RkPlayerAPI::switchDefinitionAsync(const char* definitionId, RkHttpHeaderMap headers, int32_t switchMode,
                                           int64_t opaque) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "@@== switchDefinitionAsync, state:%s, defID:%s, switchDefMode:%s, opaque:%lld\n", stateName(),
              definitionId ? definitionId : "(null)", getRkSwitchDefinitionModeName(switchMode), rkLogInt64(opaque));
  std::unique_lock<std::mutex> lock;
  if (!lockState(lock)) return RK_ERROR_GENERAL_INVALID_STATE;
  if (!apiStateIn(m_playerApiState.load(), {RK_PLAYER_API_STATE_PREPARED, RK_PLAYER_API_STATE_PLAYING,
                                            RK_PLAYER_API_STATE_PAUSED, RK_PLAYER_API_STATE_COMPLETED}))
    return RK_ERROR_GENERAL_INVALID_STATE;
  auto* params = new (std::nothrow) RkPlayerMessageParamsDataSource();
  if (!params) return RK_ERROR_GENERAL_NO_MEMORY;
  params->url = definitionId ? definitionId : "";
  params->httpHeaders = headerListOf(headers);
  Block block;
  block.msgType = RK_PLAYER_MSG_API_SWITCH_DATA_SOURCE;
  block.pParamsObject = params;
  block.nParam2 = switchMode;
  block.lParam1 = opaque;
  return sendMessage(block, RkMessageQueue::kReplaceSameType);
}

int32_t RkPlayerAPI::switchDefinitionAsync(const char* definitionId, int32_t switchMode, int64_t opaque) {
  return switchDefinitionAsync(definitionId, RkHttpHeaderMap(), switchMode, opaque);
}

// ---- tracks and programs ----------------------------------------------------

bool RkPlayerAPI::trackCallsAllowed() const {
  const int32_t state = m_playerApiState.load();
  // A range test that depends on the numeric order of RkPlayerApiState: a state placed between
  // IDLE and COMPLETED in the enum is allowed without a change here, and reordering the enum
  // changes which calls pass.
  return state >= RK_PLAYER_API_STATE_IDLE && state <= RK_PLAYER_API_STATE_COMPLETED;
}

int32_t RkPlayerAPI::addSubtitleTrackSource(const char* url, const char* name) {
  return addSubtitleTrackSourceWithHttpHeader(url, name, RkHttpHeaderMap());
}

int32_t RkPlayerAPI::addSubtitleTrackSourceWithHttpHeader(const char* url, const char* name,
                                                          const RkHttpHeaderMap& headers) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "[Sub]0.0 @@== addSubtitleTrackSource, name:%s, url:%s\n",
              name ? name : "(null)", url ? rkUrlForLog(url).c_str() : "(null)");
  return addTrackSource(url, name, headers, false);
}

int32_t RkPlayerAPI::addAudioTrackSource(const char* url, const char* name) {
  return addAudioTrackSourceWithHttpHeader(url, name, RkHttpHeaderMap());
}

int32_t RkPlayerAPI::addAudioTrackSourceWithHttpHeader(const char* url, const char* name,
                                                       const RkHttpHeaderMap& headers) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@== addAudioTrackSource, name:%s, url:%s\n",
              name ? name : "(null)", url ? rkUrlForLog(url).c_str() : "(null)");
  return addTrackSource(url, name, headers, true);
}

// Shared by audio and subtitle tracks, which differ in what happens after the entry is made: an
// audio track is also announced to the worker, while for a subtitle track the work ends with the
// entry. Both may be added as early as IDLE, before there is a source.
int32_t RkPlayerAPI::addTrackSource(const char* url, const char* name, const RkHttpHeaderMap& headers, bool audio) {
  const char* kind = audio ? "addAudioTrackSource" : "addSubtitleTrackSource";
  std::unique_lock<std::mutex> lock;
  if (!lockState(lock)) return RK_ERROR_GENERAL_INVALID_STATE;
  if (!trackCallsAllowed()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@== %s wrong state:%s\n", kind, stateName());
    return RK_ERROR_GENERAL_INVALID_STATE;
  }
  if (!url || !name) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@== %s wrong parameters\n", kind);
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  RkMediaTrackRecord record;
  record.url = url;
  record.httpHeaders = headerListOf(headers);
  record.trackInfo.name = name;
  record.trackInfo.trackType = audio ? RkMediaTrackInfo::kAudio : RkMediaTrackInfo::kSubtitle;
  record.trackInfo.isInternal = false;
  record.trackInfo.isSelected = false;
  // This flag decides what deselectTrackAsync may do later: an added audio track is exclusive and
  // cannot be deselected, an added subtitle track can.
  record.trackInfo.isExclusive = audio;
  const int trackId = m_runtimeParams.addTrackInfo(record);
  if (!audio) return 0;  // the worker learns of a subtitle track when it is selected
  Block block;
  block.msgType = RK_PLAYER_MSG_API_ADD_AUDIO_TRACK;
  // Sends the id and not the index. An index shifts when an earlier entry is removed, while the id
  // still names the same track when the worker gets to the message.
  block.nParam2 = trackId;
  return sendMessage(block, RkMessageQueue::kAppend);
}

// The common path for selecting a track or a program. Only the state is checked; the index goes to
// the worker as it is, so 0 means that the request was queued, not that such an entry exists.
// `name` is used for the log alone.
int32_t RkPlayerAPI::postTrackCall(const char* name, int32_t msgType, int32_t index, int64_t opaque) {
  std::unique_lock<std::mutex> lock;
  if (!lockState(lock)) return RK_ERROR_GENERAL_INVALID_STATE;
  if (!trackCallsAllowed()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@== %s wrong state:%s\n", name, stateName());
    return RK_ERROR_GENERAL_INVALID_STATE;
  }
  Block block;
  block.msgType = msgType;
  block.nParam2 = index;
  block.lParam1 = opaque;
  return sendMessage(block, RkMessageQueue::kAppend);
}

int32_t RkPlayerAPI::selectTrackAsync(int32_t trackIndex, int64_t opaque) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@== selectTrackAsync, trackIndex:%d, opaque:%lld\n", trackIndex,
              rkLogInt64(opaque));
  return postTrackCall("selectTrackAsync", RK_PLAYER_MSG_API_SELECT_TRACK, trackIndex, opaque);
}

// Stricter than selecting: the record is looked up first, so a bad index or an exclusive track is
// reported to the caller at once instead of being posted.
int32_t RkPlayerAPI::deselectTrackAsync(int32_t trackIndex, int64_t opaque) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@== deselectTrackAsync, trackIndex:%d, opaque:%lld\n", trackIndex,
              rkLogInt64(opaque));
  std::unique_lock<std::mutex> lock;
  if (!lockState(lock)) return RK_ERROR_GENERAL_INVALID_STATE;
  if (!trackCallsAllowed()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "@@== deselectTrackAsync wrong state:%s\n", stateName());
    return RK_ERROR_GENERAL_INVALID_STATE;
  }
  RkMediaTrackRecord record;
  const int hr = m_runtimeParams.getTrackInfoByIndex(trackIndex, &record);
  if (hr != 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "@@== deselectTrackAsync failed to getTrackInfoByTrackIndex\n");
    return hr;
  }
  if (record.trackInfo.isExclusive) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "@@== deselectTrackAsync cannot deselect this track\n");
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  Block block;
  block.msgType = RK_PLAYER_MSG_API_DESELECT_TRACK;
  block.nParam2 = trackIndex;
  block.lParam1 = opaque;
  // Saves the worker from having to find out whether the track came with the source or was added
  // by url; addTrackSource sets isInternal to false for the latter.
  block.bParam = record.trackInfo.isInternal;
  return sendMessage(block, RkMessageQueue::kAppend);
}

// Has no way to report an error: a wrong state, or a call on the player thread while a client
// holds the state lock, also gives 0. A 0 is therefore no proof of an empty list.
int32_t RkPlayerAPI::getTrackCount() {
  std::unique_lock<std::mutex> lock;
  if (!lockState(lock)) return 0;
  if (!trackCallsAllowed()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@== getTrackCount wrong state:%s\n", stateName());
    return 0;
  }
  const int32_t count = m_runtimeParams.getTrackCount();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@== getTrackCount:%d\n", count);
  return count;
}

int32_t RkPlayerAPI::getTrackInfo(int32_t trackIndex, RkMediaTrackInfo* out) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@== getTrackInfo, trackIndex:%d\n", trackIndex);
  std::unique_lock<std::mutex> lock;
  if (!lockState(lock)) return RK_ERROR_GENERAL_INVALID_STATE;
  if (!trackCallsAllowed()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@== getTrackInfo wrong state:%s\n", stateName());
    return RK_ERROR_GENERAL_INVALID_STATE;
  }
  if (!out) return RK_ERROR_GENERAL_INVALID_ARG;
  // The lookup fills a local record, and only its public part is handed on, so the url and headers
  // stay inside. When the index is bad, `out` is left untouched.
  RkMediaTrackRecord record;
  const int hr = m_runtimeParams.getTrackInfoByIndex(trackIndex, &record);
  if (hr == 0) *out = record.trackInfo;
  return hr;
}

int32_t RkPlayerAPI::selectProgram(int32_t programIndex, int64_t opaque) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@== selectProgram, programIndex:%d, opaque:%lld\n", programIndex,
              rkLogInt64(opaque));
  return postTrackCall("selectProgram", RK_PLAYER_MSG_API_SELECT_PROGRAM, programIndex, opaque);
}

// As with getTrackCount, 0 stands for a refused call as well as for no programs.
int32_t RkPlayerAPI::getProgramCount() {
  std::unique_lock<std::mutex> lock;
  if (!lockState(lock)) return 0;
  if (!trackCallsAllowed()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@== getProgramCount wrong state:%s\n", stateName());
    return 0;
  }
  return m_runtimeParams.getProgramCount();
}

int32_t RkPlayerAPI::getProgramInfo(int32_t programIndex, RkProgramInfo* out) {
  std::unique_lock<std::mutex> lock;
  if (!lockState(lock)) return RK_ERROR_GENERAL_INVALID_STATE;
  if (!trackCallsAllowed()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@== getProgramInfo wrong state:%s\n", stateName());
    return RK_ERROR_GENERAL_INVALID_STATE;
  }
  if (!out) return RK_ERROR_GENERAL_INVALID_ARG;
  return m_runtimeParams.getProgramInfo(programIndex, out);
}

// ---- plain operations -------------------------------------------------------

int32_t RkPlayerAPI::postPlain(Block& block) {
  // The path for calls that depend on no particular API state: none is checked, so they can be
  // posted before a source is set. Once the player is released, sendMessage finds no queue and
  // returns RK_ERROR_GENERAL_FAILED.
  if (block.bSync && isOnPlayerThread()) return RK_ERROR_GENERAL_INVALID_STATE;  // before the lock
  std::unique_lock<std::mutex> lock;
  if (!lockState(lock)) return RK_ERROR_GENERAL_INVALID_STATE;
  return sendMessage(block, RkMessageQueue::kAppend);
}

// Synchronous, because the pointer belongs to the host. When 0 comes back the worker has finished
// handling the new one, so the host knows when the change took place. Null is not refused here but
// passed on like any other value.
int32_t RkPlayerAPI::postPointer(int32_t msgType, void* pointer) {
  Block block;
  block.msgType = msgType;
  block.bSync = true;
  block.pParam = pointer;
  return postPlain(block);
}

int32_t RkPlayerAPI::setOptionLong(int32_t optionId, int64_t value1, int64_t value2) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "@@== setOption, API state(%s) (optionID=%s, lParam1=%lld, lParam2=%lld)\n", stateName(),
              getRkOptionLongName(optionId), rkLogInt64(value1), rkLogInt64(value2));
  Block block;
  block.msgType = RK_PLAYER_MSG_API_SET_OPTION;
  block.bNoLog = true;
  block.nParam2 = optionId;
  block.lParam1 = value1;
  block.lParam2 = value2;
  return postPlain(block);
}

int32_t RkPlayerAPI::setOptionObject(int32_t optionId, void* object) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setOption, API state(%s) (optionID=%s, pObject=%p)\n", stateName(),
              getRkOptionLongName(optionId), object);
  if (!object) return RK_ERROR_GENERAL_INVALID_ARG;
  IRkMessageParamsObject* params = nullptr;
  // `object` carries no type of its own; the option id alone decides how it is read. OBJECT_DUMMY
  // takes it as an int64_t and kOptionObjectSubtitleRenderParams as RkSubtitleRenderParams, so the
  // caller must pass a pointer that matches the id. The value is copied, since the post does not
  // wait for the worker.
  if (optionId == OBJECT_DUMMY) {
    auto* dummy = new (std::nothrow) RkPlayerMessageParamsOptionObjectDummy();
    if (dummy) dummy->value = *static_cast<const int64_t*>(object);
    params = dummy;
  } else if (optionId == kOptionObjectSubtitleRenderParams) {
    auto* subtitle = new (std::nothrow) RkPlayerMessageParamsOptionObjectSubtitleRenderParams();
    if (subtitle) subtitle->params = *static_cast<const RkSubtitleRenderParams*>(object);
    params = subtitle;
  }
  if (!params) return RK_ERROR_GENERAL_NO_MEMORY;
  Block block;
  block.msgType = RK_PLAYER_MSG_API_SET_OPTION;
  block.bNoLog = true;
  block.nParam2 = optionId;
  block.pParamsObject = params;
  return postPlain(block);
}

// The value is posted as given, with no range check on this side.
int32_t RkPlayerAPI::setAudioVolume(float volume) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@@== setAudioVolume:%f", static_cast<double>(volume));
  Block block;
  block.msgType = RK_PLAYER_MSG_API_SET_AUDIO_VOLUME;
  block.fParam = volume;
  return postPlain(block);
}

int32_t RkPlayerAPI::setAudioMute(bool mute) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setAudioMute, isMute:%d\n", mute ? 1 : 0);
  Block block;
  block.msgType = RK_PLAYER_MSG_API_SET_AUDIO_MUTE;
  block.bParam = mute;
  return postPlain(block);
}

int32_t RkPlayerAPI::setPlaybackRate(float rate) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "@== setPlaybackRate:%f", static_cast<double>(rate));
  // A negated comparison, because comparing with NaN is false either way: 0, -1 and NaN are
  // refused, 0.5 passes.
  if (!(rate > 0.0f)) return RK_ERROR_GENERAL_INVALID_ARG;  // NaN too
  Block block;
  block.msgType = RK_PLAYER_MSG_API_SET_PLAYBACK_RATE;
  block.fParam = rate;
  return postPlain(block);
}

int32_t RkPlayerAPI::setAudioNormalizeVolumeParams(const char* params) {
  if (!params) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "setAudioNormalizeVolumeParams, params is NULL!\n");
    return RK_ERROR_GENERAL_FAILED;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setAudioNormalizeVolumeParams, params:%s.\n", params);
  auto* object = new (std::nothrow) RkPlayerMessageParamsFFmpegFilter();
  if (!object) return RK_ERROR_GENERAL_NO_MEMORY;
  // Assigned to the message's own object, because the worker reads the parameters after this call
  // may have returned.
  object->params = params;
  Block block;
  block.msgType = RK_PLAYER_MSG_API_SET_AUDIO_NORMALIZE_VOLUME_PARAMS;
  block.pParamsObject = object;
  return postPlain(block);
}

int32_t RkPlayerAPI::setVideoSurface(void* surface) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setVideoSurface:%p\n", surface);
  return postPointer(RK_PLAYER_MSG_API_SET_VIDEO_SURFACE, surface);
}

// Fills its own block because postPointer has no room for the type in nParam2; otherwise it waits
// for the worker in the same manner.
int32_t RkPlayerAPI::setVideoSurfaceWithType(void* surface, int32_t surfaceType) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setVideoSurface:%p, type:%s.\n", surface,
              surfaceTypeName(surfaceType));
  Block block;
  block.msgType = RK_PLAYER_MSG_API_SET_VIDEO_SURFACE_WITH_TYPE;
  block.bSync = true;
  block.pParam = surface;
  block.nParam2 = surfaceType;
  return postPlain(block);
}

int32_t RkPlayerAPI::setVideoGravity(int32_t scaleMode) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setVideoGravity:%s\n", getRkScaleModeName(scaleMode));
  Block block;
  block.msgType = RK_PLAYER_MSG_API_SET_VIDEO_GRAVITY;
  block.nParam2 = scaleMode;
  return postPlain(block);
}

// Both ends are converted to microseconds: a loop from 2000 to 5000 ms is posted as 2000000 and
// 5000000. The order of the two is not checked here.
int32_t RkPlayerAPI::setLoopback(bool loop, int64_t startMs, int64_t endMs) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "setLoopback, bLoopback:%d, loopbackStartTimeMs:%lld, loopbackEndTimeMs:%lld\n", loop ? 1 : 0,
              rkLogInt64(startMs), rkLogInt64(endMs));
  Block block;
  block.msgType = RK_PLAYER_MSG_API_SET_LOOPBACK;
  block.bParam = loop;
  block.lParam1 = rkSaturatingMsToUs(startMs);
  block.lParam2 = rkSaturatingMsToUs(endMs);
  return postPlain(block);
}

int32_t RkPlayerAPI::setMessageCallback(IRkPlayerMessageCallback* callback) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setMessageCallback, pMessageCallback:%p\n",
              static_cast<void*>(callback));
  if (isOnPlayerThread()) return RK_ERROR_GENERAL_INVALID_STATE;
  // Does not go through postPointer, because the store and the post must share one hold of the
  // state lock. With two separate holds, two threads setting different callbacks could leave this
  // object with one and the worker with the other.
  std::unique_lock<std::mutex> lock;
  if (!lockState(lock)) return RK_ERROR_GENERAL_INVALID_STATE;
  m_messageCallback.store(callback);
  Block block;
  block.msgType = RK_PLAYER_MSG_API_SET_MESSAGE_CALLBACK;
  block.bSync = true;
  block.pParam = callback;
  return sendMessage(block, RkMessageQueue::kAppend);
}

int32_t RkPlayerAPI::setAudioFrameCallback(IRkAudioFrameCallback* callback) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setAudioFrameCallback, pAudioFrameCallback:%p\n",
              static_cast<void*>(callback));
  return postPointer(RK_PLAYER_MSG_API_SET_AUDIO_FRAME_CALLBACK, callback);
}

int32_t RkPlayerAPI::setVideoFrameCallback(IRkVideoFrameCallback* callback) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setVideoFrameCallback, pVideoFrameCallback:%p\n",
              static_cast<void*>(callback));
  return postPointer(RK_PLAYER_MSG_API_SET_VIDEO_FRAME_CALLBACK, callback);
}

int32_t RkPlayerAPI::setSubtitleFrameCallback(IRkSubtitleFrameCallback* callback) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setSubtitleFrameCallback, pSubtitleFrameCallback:%p\n",
              static_cast<void*>(callback));
  // Unlike setMessageCallback, this does not write the member m_subtitleFrameCallback; the worker
  // was given that member's address in runPlayerLoop.
  return postPointer(RK_PLAYER_MSG_API_SET_SUBTITLE_FRAME_CALLBACK, callback);
}

int32_t RkPlayerAPI::setDemuxerCallback(IRkPlayerDemuxerCallback* callback) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setDemuxerCallback, pDemuxerCallback:%p\n",
              static_cast<void*>(callback));
  return postPointer(RK_PLAYER_MSG_API_SET_DEMUXER_CALLBACK, callback);
}

// No message and no state lock here: the callback goes straight to m_queries. As a weak_ptr it
// does not keep the host's object alive.
void RkPlayerAPI::setEventRecordCallback(const std::weak_ptr<IRkPlayerEventRecordCallback>& callback) {
  m_queries.setEventRecordCallback(callback);
}

int32_t RkPlayerAPI::setPostProcessFrameCallback(IRkPostProcessFrameCallback* callback) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setPostProcessFrameCallback, pPostProcessFrameCallback:%p\n",
              static_cast<void*>(callback));
  return postPointer(RK_PLAYER_MSG_API_SET_POSTPROCESS_FRAME_CALLBACK, callback);
}

int32_t RkPlayerAPI::setExternalAVSyncClockGetter(IRkExternalAVSyncClockGetter* getter) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setExternalAVSyncClockGetter, pExternalAVSyncClockGetter:%p\n",
              static_cast<void*>(getter));
  return postPointer(RK_PLAYER_MSG_API_SET_EXTERNAL_AVSYNC_CLOCK_GETTER, getter);
}

// The answer is a frame pointer: the worker's int of a 32-bit build widened,
// so that a frame's address fits on a 64-bit one.
RkFrame* RkPlayerAPI::postSnapshot(int32_t msgType, int32_t pixelFormat, int32_t width, int32_t height) {
  // Lives on this stack, and the worker writes the frame through pParam. That works only because
  // the block is synchronous. If the post is refused, for example on the player thread, the
  // pointer stays null and the caller gets no frame.
  RkFrame* answer = nullptr;
  Block block;
  block.msgType = msgType;
  block.bSync = true;
  block.pParam = &answer;
  block.nParam2 = width;
  block.nParam3 = height;
  // The format uses lParam1 because the two int fields are taken by width and height.
  block.lParam1 = pixelFormat;
  postPlain(block);
  return answer;
}

RkFrame* RkPlayerAPI::getSnapshot(int32_t pixelFormat, int32_t width, int32_t height) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "@@== getSnapshot, API state(%s), params(width:%d|height:%d|fmt:%s)\n", stateName(), width, height,
              getRkPixelFormatName(pixelFormat));
  return postSnapshot(RK_PLAYER_MSG_API_GET_SNAPSHOT, pixelFormat, width, height);
}

RkFrame* RkPlayerAPI::getSubtitleSnapshot(int32_t pixelFormat, int32_t width, int32_t height) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "@@== getSubtitleSnapshot, API state(%s), params(width:%d|height:%d|fmt:%s)\n", stateName(), width,
              height, getRkPixelFormatName(pixelFormat));
  return postSnapshot(RK_PLAYER_MSG_API_GET_SUBTITLE_SNAPSHOT, pixelFormat, width, height);
}

int64_t RkPlayerAPI::getAVSyncClock() {
  // Returned as it stands when the post is refused, so a caller cannot tell a clock at 0 from a
  // failed query.
  int64_t answer = 0;
  Block block;
  block.msgType = RK_PLAYER_MSG_API_GET_AVSYNC_CLOCK;
  block.bSync = true;
  block.bNoLog = true;
  block.pParam = &answer;
  postPlain(block);
  return answer;
}

// ---- queries ----------------------------------------------------------------

int64_t RkPlayerAPI::getPropertyLong(int32_t id) { return m_queries.getPropertyLong(id); }
// These forwards post no message and take no state lock themselves; what a query needs beyond that
// is up to m_queries, which was given the runtime parameters and this object in the constructor.
void RkPlayerAPI::getPropertyString(int32_t id, std::string* out) { m_queries.getPropertyString(id, out); }
int32_t RkPlayerAPI::getVideoWidth() { return m_queries.getVideoWidth(); }
int32_t RkPlayerAPI::getVideoHeight() { return m_queries.getVideoHeight(); }
int64_t RkPlayerAPI::getDurationMs() { return m_queries.getDurationMs(); }
int64_t RkPlayerAPI::getCurrentPositionMs() { return m_queries.getCurrentPositionMs(); }
int64_t RkPlayerAPI::getAvailablePlayDurationMs() { return m_queries.getAvailablePlayDurationMs(); }
int64_t RkPlayerAPI::getBufferedSizeBytes() { return m_queries.getBufferedSizeBytes(); }
int32_t RkPlayerAPI::getPlayerId() { return m_queries.getPlayerId(); }
int64_t RkPlayerAPI::getLastPacketPosition() { return m_queries.getLastPacketPosition(); }
RkPlayerReportParams RkPlayerAPI::getReportParams() { return m_queries.getReportParams(); }
RkPlayerReportCounters RkPlayerAPI::getReportCounters() { return m_queries.getReportCounters(); }
RkPlayerReportCounters RkPlayerAPI::takeReportCounters() { return m_queries.takeReportCounters(); }
void RkPlayerAPI::getMediaInfoString(std::string* out) const { m_queries.getMediaInfoString(out); }
// The frame counters bypass both m_queries and the queue and are written straight into the runtime
// parameters that the worker shares.
void RkPlayerAPI::setVideoFrameReceivedCount(int32_t count) { m_runtimeParams.setVideoFrameReceivedCount(count); }
void RkPlayerAPI::setVideoFrameRenderedCount(int32_t count) { m_runtimeParams.setVideoFrameRenderedCount(count); }
