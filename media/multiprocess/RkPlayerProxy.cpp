/*
 * Makes a player that lives in another process look like a local one. A player call is packed into
 * a request, sent over the channel, and answered from the reply, with a fallback value when no
 * reply comes or it cannot be read. In the other direction OnRequest unpacks the child's callbacks
 * and passes them to the host's registered objects. Pictures and audio do not travel in the
 * messages: these carry a shared-memory name and a size, from which a reader produces the frame.
 * Init has to succeed before calls reach the child, and ReleaseAll undoes it.
 */
#include "media/multiprocess/RkPlayerProxy.h"

#include <exception>
#include <vector>

#include "media/common/RkLog.h"
#include "media/core/demuxer/IRkTrackDemuxer.h"
#include "media/core/player/IRkPlayerMessageCallback.h"
#include "media/core/player/IRkWindowsPlayerInitConfig.h"
#include "media/core/renderer/audio/IRkAudioRenderManager.h"
#include "media/core/renderer/video/IRkVideoFrameCallback.h"
#include "media/core/utils/RkMediaTrackInfo.h"
#include "media/multiprocess/RkFrameOps.h"
#include "media/multiprocess/RkFrameTransferBuffer.h"
#include "media/multiprocess/RkIpcChannel.h"
#include "media/multiprocess/RkIpcStreamMessage.h"
#include "media/multiprocess/RkMultiProcessLog.h"
#include "media/multiprocess/RkPresentProxy.h"

namespace {

constexpr char kProxyTag[] = "RkPlayerStub";
// Init returns this one code for whatever channel error occurred; the channel's own code goes only
// to the log.
constexpr int32_t kProxyChannelFailed = 11090014;
constexpr int32_t kNotSupportedRemotely = 11000001;

// The count goes first because nothing marks the end of the list. Two headers make five values: 2,
// name, value, name, value.
void appendHeaders(RkIpcStreamMessage& request, const IRkWindowsPlayer::HeaderMap& headers) {
  request.AppendUInt32(static_cast<uint32_t>(headers.size()));
  for (const auto& [name, value] : headers) {
    request.AppendString(name);
    request.AppendString(value);
  }
}

// Appends one section of the configuration: the number of keys, then per
// key the key and its value.
template <class Append>
void appendSection(RkIpcStreamMessage& request, const std::vector<int32_t>& keys, Append append) {
  // Keys 5 and 9 give 2, 5, value, 9, value. An empty key list still sends its 0, so the reader
  // finds the next section where it expects it.
  request.AppendUInt32(static_cast<uint32_t>(keys.size()));
  for (int32_t key : keys) {
    request.AppendInt32(key);
    append(key);
  }
}

// A string view cannot be built from a null pointer, so null crosses as an empty text and the
// child cannot tell the two apart.
const char* orEmpty(const char* text) { return text ? text : ""; }

}  // namespace

RkPlayerProxy::RkPlayerProxy(support::Clock& clock) : clock_(clock) {}

RkPlayerProxy::~RkPlayerProxy() { ReleaseAll(); }

int32_t RkPlayerProxy::Init(const std::string& baseName) {
  auto channel = RkRefPtr<RkIpcChannel>::Adopt(new RkIpcChannel(baseName, true, clock_));
  // The check is handed over before the channel's Init, so SetPeerCheck has to be called before
  // this method. A check set later is only stored and does not reach a channel that already
  // exists.
  if (peerCheck_) channel->SetPeerCheck(peerCheck_);
  const int result = channel->Init();
  if (result != 0) {
    RkLog::GetInstance().DoLogA(RK_PLAYER_LOG_LEVEL_ERROR, kProxyTag, __FILE__, __LINE__, "RkPlayerProxy::Init",
                                "Player proxy channel Init failed:%ld", static_cast<long>(result));
    channel.reset();
    // ReleaseAll also drops a channel and presenter left from an earlier Init, so after a failure
    // Send gives the default message instead of using an old connection.
    ReleaseAll();
    return kProxyChannelFailed;
  }
  channel->SetListener(this);
  channel_ = RkRefPtr<IRkIpcChannel>(channel.get());
  // The presenter gets a plain pointer to the channel, which is why ReleaseAll destroys the
  // presenter before it lets go of the channel.
  presenter_ = std::make_unique<RkPresentProxy>(channel_.get());
  return 0;
}

void RkPlayerProxy::SetPeerCheck(platform::pipe::PeerCheck check) { peerCheck_ = std::move(check); }

// The order matters. The presenter goes first because it was given the raw channel pointer. The
// listener is then removed, which waits for running handlers, before the channel reference is
// dropped. readersMutex_ is taken only afterwards: frame handlers lock it too, so holding it
// during that wait could block both sides for good. With no handler left, the readers can be
// destroyed. Calling this twice is harmless, since each step accepts an already empty member.
void RkPlayerProxy::ReleaseAll() {
  presenter_.reset();
  if (channel_) {
    channel_->SetListener(nullptr);  // waits for the handlers running in this proxy
    channel_.reset();
  }
  std::lock_guard<std::mutex> lock(readersMutex_);
  videoReader_.reset();
  audioReader_.reset();
  snapshotReader_.reset();
}

// ---- call paths --------------------------------------------------------------

RkIpcStreamMessage RkPlayerProxy::Request(RkPlayerCommand command) {
  RkIpcStreamMessage request(RK_IPC_CATEGORY_PLAYER_CALL, command);
  // The constructor leaves the id at -1. A fresh id is drawn for each request, which lets a reply
  // be told apart from those to other calls waiting on this channel.
  request.id = nextIpcMessageId();
  return request;
}

RkIpcMessage RkPlayerProxy::Send(const RkIpcStreamMessage& request) {
  // Before Init and after ReleaseAll there is no channel. The default message makes callers take
  // the same path as for a reply that never came.
  if (!channel_) return RkIpcMessage();
  return channel_->SendMessageSync(request);
}

void RkPlayerProxy::LogUndecodable(int32_t command) {
  // The exchange returns the old value: false for the first caller, which goes on to log, and true
  // afterwards. The flag is shared by all commands, so one unreadable reply silences the warning
  // for later ones on this proxy.
  if (loggedUndecodable_.exchange(true)) return;
  RKMP_LOG(RK_PLAYER_LOG_LEVEL_WARNING, kProxyTag,
           "reply to player command %d cannot be read: child of another version?", static_cast<int>(command));
}

template <class T>
T RkPlayerProxy::CallFor(const RkIpcStreamMessage& request, T (RkIpcStreamMessage::*read)(), T noReply) {
  // The member pointer picks both the value type and the way it is read, so one body serves the
  // single-value calls. A missing reply and an unreadable one both end in `noReply`; only the
  // unreadable one is logged here.
  const RkIpcMessage reply = Send(request);
  if (reply.IsErrorMessage()) return noReply;
  try {
    RkIpcStreamMessage values(reply);
    return (values.*read)();
  } catch (const std::exception&) {
    LogUndecodable(request.command);
    return noReply;
  }
}

int32_t RkPlayerProxy::CallForResult(const RkIpcStreamMessage& request) {
  return CallFor(request, &RkIpcStreamMessage::ReadInt32, kRkNoReplyResult);
}

// A caller gets -1 both when the child answered -1 and when no readable answer came; the two
// cannot be told apart here.
int32_t RkPlayerProxy::CallForInt(RkPlayerCommand command) {
  return CallFor(Request(command), &RkIpcStreamMessage::ReadInt32, int32_t{-1});
}

int64_t RkPlayerProxy::CallForLong(RkPlayerCommand command) {
  return CallFor(Request(command), &RkIpcStreamMessage::ReadInt64, int64_t{-1});
}

// The flag says "clear", not "set": a null callback sends true, a real one sends false. The
// callback's address stays in this process.
int32_t RkPlayerProxy::SetCallbackFlag(RkPlayerCommand command, bool clear) {
  RkIpcStreamMessage request = Request(command);
  request.AppendBool(clear);
  return CallForResult(request);
}

// ---- player calls ------------------------------------------------------------

int32_t RkPlayerProxy::setInitConfig(IRkWindowsPlayerInitConfig* config) {
  config_ = config;
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_SET_INIT_CONFIG);
  // A null configuration is sent as seven empty sections rather than skipped. The lambdas use `c`
  // only per key, and without a configuration there are no keys, so the null pointer is not
  // dereferenced.
  const std::vector<int32_t> none;
  IRkWindowsPlayerInitConfig* c = config;
  // Sections carry no tag, so their order is the format: int queues, string queues, ints, longs,
  // bools, floats, strings. Moving one here without moving it on the child's side would make the
  // child read values as the wrong type.
  appendSection(request, c ? c->getAllQueueInt() : none, [&](int32_t key) {
    // A new vector for each key keeps one key's values from showing up under the next.
    std::vector<int32_t> values;
    c->getQueueInt(key, values);
    request.AppendInt32Sequence(values);
  });
  appendSection(request, c ? c->getAllQueueString() : none, [&](int32_t key) {
    std::vector<std::string> values;
    c->getQueueString(key, values);
    request.AppendStringSequence(values);
  });
  appendSection(request, c ? c->getAllInt() : none, [&](int32_t key) { request.AppendInt32(c->getInt(key)); });
  appendSection(request, c ? c->getAllLong() : none, [&](int32_t key) { request.AppendInt64(c->getLong(key)); });
  appendSection(request, c ? c->getAllBool() : none, [&](int32_t key) { request.AppendBool(c->getBool(key)); });
  appendSection(request, c ? c->getAllFloat() : none, [&](int32_t key) { request.AppendFloat(c->getFloat(key)); });
  appendSection(request, c ? c->getAllString() : none, [&](int32_t key) { request.AppendString(c->getString(key)); });
  const int32_t result = CallForResult(request);
  // The pointer is dropped once the reply is in, whatever the result, so the proxy does not hold
  // on to a configuration the caller may free afterwards.
  config_ = nullptr;
  return result;
}

int32_t RkPlayerProxy::setHwnd(void* window) {
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_SET_HWND);
  // The handle crosses as a plain 64-bit number, so the message has the same layout whatever the
  // pointer size of either process.
  request.AppendInt64(static_cast<int64_t>(reinterpret_cast<intptr_t>(window)));
  return CallForResult(request);
}

int32_t RkPlayerProxy::setDataSource(const char* url) {
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_SET_DATA_SOURCE);
  request.AppendString(orEmpty(url));
  return CallForResult(request);
}

int32_t RkPlayerProxy::setDataSourceWithHttpHeader(const char* url, const HeaderMap& headers) {
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_SET_DATA_SOURCE_WITH_HEADERS);
  request.AppendString(orEmpty(url));
  // The header list comes after the url, and its count lets the child know where the message's
  // values end.
  appendHeaders(request, headers);
  return CallForResult(request);
}

// Answers 0 without asking the child; preparation is requested through prepareAsync.
int32_t RkPlayerProxy::prepare() { return 0; }
int32_t RkPlayerProxy::prepareAsync() { return CallForResult(Request(RK_PLAYER_CMD_PREPARE_ASYNC)); }
int32_t RkPlayerProxy::start() { return CallForResult(Request(RK_PLAYER_CMD_START)); }
int32_t RkPlayerProxy::pause() { return CallForResult(Request(RK_PLAYER_CMD_PAUSE)); }
int32_t RkPlayerProxy::stop() { return CallForResult(Request(RK_PLAYER_CMD_STOP)); }
int32_t RkPlayerProxy::reset() { return CallForResult(Request(RK_PLAYER_CMD_RESET)); }
// Only the remote player is asked to release. The channel, presenter and readers stay until
// ReleaseAll, so later calls are still sent.
int32_t RkPlayerProxy::release() { return CallForResult(Request(RK_PLAYER_CMD_RELEASE)); }

// The return value comes from the direct reply to this request. `opaque` crosses unchanged;
// results that come later arrive through OnAsyncCallResult, which carries an opaque number of the
// same width.
int32_t RkPlayerProxy::seekToAsync(int64_t positionMs, int32_t seekMode, int64_t opaque) {
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_SEEK_TO_ASYNC);
  request.AppendInt64(positionMs);
  request.AppendInt32(seekMode);
  request.AppendInt64(opaque);
  return CallForResult(request);
}

int32_t RkPlayerProxy::switchDefinitionAsync(const char* definitionId, const HeaderMap& headers, int32_t switchMode,
                                             int64_t opaque) {
  // This overload has a command of its own because the header list sits between the id and the
  // mode. Under the other overload's command the child would take the header count for the mode.
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_SWITCH_DEFINITION_WITH_HEADERS);
  request.AppendString(orEmpty(definitionId));
  appendHeaders(request, headers);
  request.AppendInt32(switchMode);
  request.AppendInt64(opaque);
  return CallForResult(request);
}

int32_t RkPlayerProxy::switchDefinitionAsync(const char* definitionId, int32_t switchMode, int64_t opaque) {
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_SWITCH_DEFINITION);
  request.AppendString(orEmpty(definitionId));
  request.AppendInt32(switchMode);
  request.AppendInt64(opaque);
  return CallForResult(request);
}

int32_t RkPlayerProxy::addSubtitleTrackSource(const char* url, const char* name) {
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_ADD_SUBTITLE_TRACK_SOURCE);
  request.AppendString(orEmpty(url));
  request.AppendString(orEmpty(name));
  return CallForResult(request);
}

int32_t RkPlayerProxy::addAudioTrackSource(const char* url, const char* name) {
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_ADD_AUDIO_TRACK_SOURCE);
  request.AppendString(orEmpty(url));
  request.AppendString(orEmpty(name));
  return CallForResult(request);
}

int32_t RkPlayerProxy::selectTrackAsync(int32_t trackIndex, int64_t opaque) {
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_SELECT_TRACK_ASYNC);
  // The index is sent as given; no range is checked on this side.
  request.AppendInt32(trackIndex);
  request.AppendInt64(opaque);
  return CallForResult(request);
}

int32_t RkPlayerProxy::deselectTrackAsync(int32_t trackIndex, int64_t opaque) {
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_DESELECT_TRACK_ASYNC);
  request.AppendInt32(trackIndex);
  request.AppendInt64(opaque);
  return CallForResult(request);
}

// Gives -1 when no reply came, so a loop from 0 up to the count simply does not run.
int32_t RkPlayerProxy::getTrackCount() { return CallForInt(RK_PLAYER_CMD_GET_TRACK_COUNT); }

int32_t RkPlayerProxy::getTrackInfo(int32_t trackIndex, RkMediaTrackInfo* out) {
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_GET_TRACK_INFO);
  request.AppendInt32(trackIndex);
  const RkIpcMessage reply = Send(request);
  if (reply.IsErrorMessage()) return kRkNoReplyResult;
  try {
    // Every value is read before the record changes.
    RkIpcStreamMessage values(reply);
    // Separate statements fix the reading order, which has to match the order in which the child
    // appended the values. Folding these reads into the arguments of one call would leave their
    // order open.
    const int32_t result = values.ReadInt32();
    const bool isExclusive = values.ReadBool();
    const bool isInternal = values.ReadBool();
    const bool isSelected = values.ReadBool();
    std::string name = values.ReadString();
    const int32_t trackType = values.ReadInt32();
    // Reached only when the whole reply was readable, so a broken reply leaves the caller's record
    // as it was. The fields are filled whatever `result` says, and a null `out` still returns the
    // result.
    if (out) {
      out->isExclusive = isExclusive;
      out->isInternal = isInternal;
      out->isSelected = isSelected;
      out->name = std::move(name);
      out->trackType = trackType;
    }
    return result;
  } catch (const std::exception&) {
    LogUndecodable(request.command);
    return kRkNoReplyResult;
  }
}

int32_t RkPlayerProxy::selectProgram(int32_t programIndex, int64_t opaque) {
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_SELECT_PROGRAM);
  request.AppendInt32(programIndex);
  request.AppendInt64(opaque);
  return CallForResult(request);
}

int32_t RkPlayerProxy::getProgramCount() { return CallForInt(RK_PLAYER_CMD_GET_PROGRAM_COUNT); }

int32_t RkPlayerProxy::getProgramInfo(int32_t programIndex, RkProgramInfo* out) {
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_GET_PROGRAM_INFO);
  request.AppendInt32(programIndex);
  const RkIpcMessage reply = Send(request);
  if (reply.IsErrorMessage()) return kRkNoReplyResult;
  try {
    RkIpcStreamMessage values(reply);
    // As in getTrackInfo, the result comes first and all values are read before `out` is touched,
    // so the caller never sees a half-filled record.
    const int32_t result = values.ReadInt32();
    const bool active = values.ReadBool();
    const int64_t bandwidth = values.ReadInt64();
    const int32_t programId = values.ReadInt32();
    std::string resolution = values.ReadString();
    std::string url = values.ReadString();
    if (out) {
      out->active = active ? 1 : 0;
      out->bandwidth = bandwidth;
      out->programId = programId;
      out->resolution = std::move(resolution);
      out->url = std::move(url);
    }
    return result;
  } catch (const std::exception&) {
    LogUndecodable(request.command);
    return kRkNoReplyResult;
  }
}

int32_t RkPlayerProxy::setOptionLong(int32_t optionId, int64_t value1, int64_t value2) {
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_SET_OPTION_LONG);
  request.AppendInt32(optionId);
  request.AppendInt64(value1);
  request.AppendInt64(value2);
  return CallForResult(request);
}

// An object pointer has no meaning in another process, so the call is turned down here and no
// request is sent.
int32_t RkPlayerProxy::setOptionObject(int32_t, void*) { return kNotSupportedRemotely; }

int32_t RkPlayerProxy::setAudioVolume(float volume) {
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_SET_AUDIO_VOLUME);
  request.AppendFloat(volume);
  return CallForResult(request);
}

int32_t RkPlayerProxy::setAudioMute(bool mute) {
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_SET_AUDIO_MUTE);
  request.AppendBool(mute);
  return CallForResult(request);
}

int32_t RkPlayerProxy::setPlaybackRate(float rate) {
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_SET_PLAYBACK_RATE);
  request.AppendFloat(rate);
  return CallForResult(request);
}

int32_t RkPlayerProxy::setAudioNormalizeVolumeParams(const char* params) {
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_SET_AUDIO_NORMALIZE_VOLUME_PARAMS);
  request.AppendString(orEmpty(params));
  return CallForResult(request);
}

int32_t RkPlayerProxy::setLoopback(bool loop, int64_t startMs, int64_t endMs) {
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_SET_LOOPBACK);
  request.AppendBool(loop);
  request.AppendInt64(startMs);
  request.AppendInt64(endMs);
  return CallForResult(request);
}

int32_t RkPlayerProxy::setMessageCallback(IRkPlayerMessageCallback* callback) {
  // The callback is stored before the child is told, so a message the child sends at once already
  // finds it. The same order is used in the other setters that store a callback. If the request
  // fails, the callback stays stored and the caller sees the failure in the result.
  messageCallback_.Set(callback);
  return SetCallbackFlag(RK_PLAYER_CMD_SET_MESSAGE_CALLBACK, callback == nullptr);
}

int32_t RkPlayerProxy::setAudioFrameCallback(IRkAudioFrameCallback* callback) {
  audioCallback_.Set(callback);
  return SetCallbackFlag(RK_PLAYER_CMD_SET_AUDIO_FRAME_CALLBACK, callback == nullptr);
}

int32_t RkPlayerProxy::setVideoFrameCallback(IRkVideoFrameCallback* callback) {
  videoCallback_.Set(callback);
  return SetCallbackFlag(RK_PLAYER_CMD_SET_VIDEO_FRAME_CALLBACK, callback == nullptr);
}

int32_t RkPlayerProxy::setSubtitleFrameCallback(IRkSubtitleFrameCallback* callback) {
  subtitleCallback_.Set(callback);
  return SetCallbackFlag(RK_PLAYER_CMD_SET_SUBTITLE_FRAME_CALLBACK, callback == nullptr);
}

// These three store nothing and send nothing. Their 0 says only that the call was accepted, not
// that the object will be used.
int32_t RkPlayerProxy::setDemuxerCallback(IRkPlayerDemuxerCallback*) { return 0; }
int32_t RkPlayerProxy::setPostProcessFrameCallback(IRkPostProcessFrameCallback*) { return 0; }
int32_t RkPlayerProxy::setExternalAVSyncClockGetter(IRkExternalAVSyncClockGetter*) { return 0; }

int64_t RkPlayerProxy::getPropertyLong(int32_t id) {
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_GET_PROPERTY_LONG);
  request.AppendInt32(id);
  // The fallback here is kRkNoReplyResult widened to 64 bits, not the -1 of CallForLong.
  return CallFor(request, &RkIpcStreamMessage::ReadInt64, int64_t{kRkNoReplyResult});
}

void RkPlayerProxy::getPropertyString(int32_t id, std::string* out) {
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_GET_PROPERTY_STRING);
  request.AppendInt32(id);
  const RkIpcMessage reply = Send(request);
  // There is no return value to report a failure: without a readable reply `*out` keeps its old
  // content, so a caller that needs to notice has to set it beforehand.
  if (reply.IsErrorMessage()) return;
  try {
    std::string value = RkIpcStreamMessage(reply).ReadString();
    if (out) *out = std::move(value);
  } catch (const std::exception&) {
    LogUndecodable(request.command);
  }
}

// Each of these getters is a round trip to the child; no value is cached on this side, so frequent
// polling costs a message every time.
int32_t RkPlayerProxy::getVideoWidth() { return CallForInt(RK_PLAYER_CMD_GET_VIDEO_WIDTH); }
int32_t RkPlayerProxy::getVideoHeight() { return CallForInt(RK_PLAYER_CMD_GET_VIDEO_HEIGHT); }
int64_t RkPlayerProxy::getDurationMs() { return CallForLong(RK_PLAYER_CMD_GET_DURATION_MS); }
int64_t RkPlayerProxy::getCurrentPositionMs() { return CallForLong(RK_PLAYER_CMD_GET_CURRENT_POSITION_MS); }
int64_t RkPlayerProxy::getAvailablePlayDurationMs() { return CallForLong(RK_PLAYER_CMD_GET_BUFFERED_DURATION_MS); }
int64_t RkPlayerProxy::getBufferedSizeBytes() { return CallForLong(RK_PLAYER_CMD_GET_RUNTIME_PARAM_LONG); }
int64_t RkPlayerProxy::getAVSyncClock() { return CallForLong(RK_PLAYER_CMD_GET_AV_SYNC_CLOCK); }
int32_t RkPlayerProxy::getPlayerId() { return CallForInt(RK_PLAYER_CMD_GET_PLAYER_ID); }

// The proxy keeps ownership. The pointer is null before a successful Init and becomes invalid with
// ReleaseAll.
IRkWindowsPresenter* RkPlayerProxy::getPresenter() { return presenter_.get(); }

RkFrame* RkPlayerProxy::getSnapshot(int32_t pixelFormat, int32_t width, int32_t height) {
  RkIpcStreamMessage request = Request(RK_PLAYER_CMD_GET_SNAPSHOT);
  // The wire order is width, height, pixel format, unlike the parameter order of this method.
  request.AppendInt32(width);
  request.AppendUInt32(static_cast<uint32_t>(height));
  request.AppendUInt32(static_cast<uint32_t>(pixelFormat));
  const RkIpcMessage reply = Send(request);
  if (reply.IsErrorMessage()) return nullptr;
  std::u16string name;
  int64_t size = 0;
  try {
    // The result code is not consulted: an empty name or a zero size stands
    // for failure.
    RkIpcStreamMessage values(reply);
    // The value is dropped, but it has to be read: each read starts where the last one ended, and
    // the name follows it.
    values.ReadInt32();
    name = values.ReadWString();
    // The unsigned 32-bit size is widened to 64 bits, so even 4294967295 stays positive.
    size = values.ReadUInt32();
  } catch (const std::exception&) {
    LogUndecodable(request.command);
    return nullptr;
  }
  if (name.empty() || size == 0) return nullptr;
  // The lock covers both the creation of the reader and the read, since ReleaseAll resets the
  // readers under the same mutex and could otherwise destroy this one in the middle of a read.
  std::lock_guard<std::mutex> lock(readersMutex_);
  // The reader is created once, under the first name received, and then reused; from later replies
  // only the size is passed on.
  if (!snapshotReader_) {
    snapshotReader_ = std::make_unique<RkFrameTransferBuffer>(name, RkSharedMemoryBuffer::MODE_READER);
  }
  // No reference is released here, unlike in the frame handlers, so the frame's reference passes
  // to the caller.
  return snapshotReader_->ReadPicture(size);
}

// ---- callbacks from the child ------------------------------------------------

RkIpcMessage RkPlayerProxy::OnRequest(const RkIpcMessage& request) {
  // The reply to a callback is empty; it goes once the host's callback has
  // returned, so the child's sending thread waits for it. A request whose
  // values cannot be read throws, and gets no reply.
  RkIpcStreamMessage reply = RkIpcStreamMessage::ReplyTo(request);
  // A request of another category still gets the empty reply, so its sender is not left waiting.
  if (request.category != RK_IPC_CATEGORY_PLAYER_CALLBACK) return reply;
  RkIpcStreamMessage values(request);
  switch (request.command) {
    case RK_PLAYER_CB_ASYNC_CALL_RESULT: OnAsyncCallResult(values); break;
    case RK_PLAYER_CB_INFO_LONG: OnInfoLong(values); break;
    case RK_PLAYER_CB_INFO_OBJECT: OnInfoObject(values); break;
    case RK_PLAYER_CB_ERROR: OnErrorCallback(values); break;
    case RK_PLAYER_CB_VIDEO_FRAME: OnVideoFrame(values); break;
    case RK_PLAYER_CB_AUDIO_FRAME: OnAudioFrame(values); break;
    // An unknown callback is ignored but answered, so the child's thread goes on.
    default: break;
  }
  return reply;
}

void RkPlayerProxy::OnConnected(const RkIpcMessage&) {}

void RkPlayerProxy::OnError(int) {
  // A failure of the channel reaches the host as an ordinary player error with a fixed type and
  // code; the channel's own number is not passed on.
  messageCallback_.Call(
      [](IRkPlayerMessageCallback* c) { c->onError(kRkRemoteGoneErrorType, kRkRemoteGoneErrorCode); });
}

void RkPlayerProxy::OnAsyncCallResult(RkIpcStreamMessage& request) {
  // The values are taken into locals first, so an unreadable request throws before the host's
  // callback has run.
  const int32_t callType = request.ReadInt32();
  const int64_t opaque = request.ReadInt64();
  const int32_t errorType = request.ReadInt32();
  const int32_t errorCode = request.ReadInt32();
  messageCallback_.Call(
      [&](IRkPlayerMessageCallback* c) { c->onASyncCallResult(callType, opaque, errorType, errorCode); });
}

void RkPlayerProxy::OnInfoLong(RkIpcStreamMessage& request) {
  const int32_t infoType = request.ReadInt32();
  const int64_t first = request.ReadInt64();
  const int64_t second = request.ReadInt64();
  messageCallback_.Call([&](IRkPlayerMessageCallback* c) { c->onInfoLong(infoType, first, second); });
}

void RkPlayerProxy::OnInfoObject(RkIpcStreamMessage& request) {
  const int32_t infoType = request.ReadInt32();
  // Leaving here keeps the rest of the payload unread, which does no harm: OnRequest still sends
  // the empty reply.
  if (infoType != kRkInfoObjectWithText) return;  // other objects do not cross
  std::string text = request.ReadString();
  // The object of this info is a narrow string, as the core's is.
  messageCallback_.Call([&](IRkPlayerMessageCallback* c) { c->onInfoObject(infoType, &text); });
}

void RkPlayerProxy::OnErrorCallback(RkIpcStreamMessage& request) {
  const int32_t errorType = request.ReadInt32();
  const int32_t errorCode = request.ReadInt32();
  messageCallback_.Call([&](IRkPlayerMessageCallback* c) { c->onError(errorType, errorCode); });
}

void RkPlayerProxy::OnVideoFrame(RkIpcStreamMessage& request) {
  const std::u16string name = request.ReadWString();
  const int64_t size = request.ReadUInt32();
  const int32_t first = request.ReadInt32();
  const int32_t second = request.ReadInt32();
  // The check comes after all four reads, so a truncated message throws out of OnRequest, while a
  // complete one without a picture is dropped and still answered.
  if (size == 0 || name.empty()) return;
  RkFrame* frame = nullptr;
  {
    // The lock ends before the host's callback runs. The mutex is not recursive, so a callback
    // that asks for getSnapshot on the same thread would otherwise block on it.
    std::lock_guard<std::mutex> lock(readersMutex_);
    if (!videoReader_) videoReader_ = std::make_unique<RkFrameTransferBuffer>(name, RkSharedMemoryBuffer::MODE_READER);
    frame = videoReader_->ReadPicture(size);
  }
  // A read that gives no frame is skipped in silence; the child gets the same empty reply as for a
  // delivered one.
  if (!frame) return;
  videoCallback_.Call([&](IRkVideoFrameCallback* c) { c->onRkFrame(frame, first, second); });
  rkmp::rkFrameRelease(frame);  // a callback that keeps the frame took its own reference
}

void RkPlayerProxy::OnAudioFrame(RkIpcStreamMessage& request) {
  const std::u16string name = request.ReadWString();
  const int64_t size = request.ReadUInt32();
  const int32_t value = request.ReadInt32();
  if (size == 0 || name.empty()) return;
  RkFrame* frame = nullptr;
  {
    // Audio has its own reader but shares the mutex with pictures and snapshots, so reads of the
    // three kinds wait for each other, though not for the host's callbacks.
    std::lock_guard<std::mutex> lock(readersMutex_);
    if (!audioReader_) audioReader_ = std::make_unique<RkFrameTransferBuffer>(name, RkSharedMemoryBuffer::MODE_READER);
    frame = audioReader_->ReadAudio(size);
  }
  if (!frame) return;
  audioCallback_.Call([&](IRkAudioFrameCallback* c) { c->onRkFrame(frame, value); });
  // This gives up the reference the read returned, so a host that needs the audio after its
  // callback has to take its own, as with video.
  rkmp::rkFrameRelease(frame);
}
