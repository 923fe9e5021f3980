/*
 * Answers the host's player and presenter requests in the child process and sends the core
 * player's events and frames back over the same channel. Init connects the channel, creates the
 * player and attaches the listener last; OnRequest then passes player commands to one switch that
 * reads values, calls the player and appends the result. In the other direction, the core calls
 * the callback methods, which build a request and wait in SendCallback. Pictures and sound go
 * through shared memory buffers, while messages carry just the buffer's name, the size and small
 * values. Release stops both directions before freeing what they use.
 */
#include "media/multiprocess/RkPlayerStub.h"

#include <utility>
#include <vector>

#include "media/common/RkLog.h"
#include "media/core/demuxer/IRkTrackDemuxer.h"
#include "media/core/player/IRkWindowsPlayer.h"
#include "media/core/player/IRkWindowsPlayerInitConfig.h"
#include "media/core/utils/RkMediaTrackInfo.h"
#include "media/multiprocess/IRkStubCore.h"
#include "media/multiprocess/RkArchiveException.h"
#include "media/multiprocess/RkFrameOps.h"
#include "media/multiprocess/RkFrameTransferBuffer.h"
#include "media/multiprocess/RkIpcChannel.h"
#include "media/multiprocess/RkIpcStreamMessage.h"
#include "media/multiprocess/RkPresentStub.h"
#include "media/multiprocess/RkRemoteCatalogue.h"

namespace {

constexpr char kStubTag[] = "RkPlayerStub";
// Answered when there is nothing to work on: no configuration object could be created, or the
// player gave no snapshot frame.
constexpr int32_t kStubNoObject = 11000001;
// The answer to a message whose lists run past what any real one holds.
constexpr int32_t kStubInvalidArgument = 11000012;

// What a real message holds at most. The wire bounds a message at 16 MiB,
// where one-byte empty values would still make millions of objects in this
// process: a queue of the configuration holds a few decoder, renderer or
// tag names, a section a value per known key, a request a few headers.
constexpr uint64_t kMaxQueueValues = 256;
// The limit holds per section. A configuration has seven sections, so at most 7 * 4096 = 28672
// keys are read in all.
constexpr uint32_t kMaxSectionKeys = 4096;
constexpr uint32_t kMaxHeaders = 1024;

// The logged line number is that of this helper, so the label is what tells the callers apart. The
// text goes through "%s", so a percent sign in it is not taken as a format.
void logStubError(const char* label, const char* text) {
  RkLog::GetInstance().DoLogA(RK_PLAYER_LOG_LEVEL_ERROR, kStubTag, __FILE__, __LINE__, label, "%s", text);
}

// Reads a count, then that many name and value pairs. The count is checked before anything is
// stored: 1024 headers pass, 1025 throw. When a name comes twice, the later value replaces the
// earlier one.
IRkWindowsPlayer::HeaderMap readHeaders(RkIpcStreamMessage& request) {
  IRkWindowsPlayer::HeaderMap headers;
  const uint32_t count = request.ReadUInt32();
  if (count > kMaxHeaders) throw RkArchiveSequenceTooLong();
  for (uint32_t i = 0; i < count; ++i) {
    std::string name = request.ReadString();
    headers[std::move(name)] = request.ReadString();
  }
  return headers;
}

// Reads one section of a configuration: the number of keys, then per key
// the key and its value, handed to `set`.
template <class Set>
void readSection(RkIpcStreamMessage& request, Set set) {
  const uint32_t count = request.ReadUInt32();
  if (count > kMaxSectionKeys) throw RkArchiveSequenceTooLong();
  for (uint32_t i = 0; i < count; ++i) {
    // Only the key is read here; `set` reads the value from the same request. It must consume
    // exactly that key's value, or the next key is read from the wrong place.
    const int32_t key = request.ReadInt32();
    set(key);
  }
}

// Window handles are 32-bit ids; the host sends them widened to 64 bits.
void* windowFromWire(int64_t handle) {
  // Keeps the low 32 bits and fills the upper half with zeros: 0xFFFFFFFF80010002, a sign-extended
  // handle, becomes 0x80010002. Zero becomes a null window.
  return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
}

}  // namespace

// The core is still used by Release in the destructor, so it must outlive this stub.
RkPlayerStub::RkPlayerStub(IRkStubCore& core) : core_(core) {}

RkPlayerStub::~RkPlayerStub() { Release(); }

// Builds the stub step by step, with a different error code for each step that can fail. Each
// failure path calls Release, which copes with a half-built stub, so nothing of a failed Init is
// left behind.
int32_t RkPlayerStub::Init(const std::string& baseName) {
  constexpr char kLabel[] = "RkPlayerStub::Init";
  auto channel = RkRefPtr<RkIpcChannel>::Adopt(new RkIpcChannel(baseName, false));
  // The member takes a second reference as the interface type; the local one keeps the concrete
  // type for the calls below and lets go when Init returns.
  channel_ = RkRefPtr<IRkIpcChannel>(channel.get());
  const int initResult = channel->Init();
  if (initResult != 0) {
    RkLog::GetInstance().DoLogA(RK_PLAYER_LOG_LEVEL_ERROR, kStubTag, __FILE__, __LINE__, kLabel,
                                "Player stub channel Init failed:%ld", static_cast<long>(initResult));
    Release();
    return kRkErrorStubChannelInit;
  }
  const int connectResult = channel->ConnectServer();
  if (connectResult != 0) {
    RkLog::GetInstance().DoLogA(RK_PLAYER_LOG_LEVEL_ERROR, kStubTag, __FILE__, __LINE__, kLabel,
                                "Player stub channel ConnectServer failed:%ld", static_cast<long>(connectResult));
    Release();
    return kRkErrorStubConnect;
  }
  player_ = core_.CreatePlayer();
  if (!player_) {
    logStubError(kLabel, "Player stub channel CreateRkWindowsPlayer failed!");
    Release();
    return kRkErrorStubCorePlayer;
  }
  presenter_ = std::make_unique<RkPresentStub>(player_->getPresenter());
  // Requests are answered only from here on, so no handler ever meets a
  // stub without its core player. The host sends none before the service
  // has answered its create command, which waits for this function.
  channel_->SetListener(this);
  return 0;
}

// Gives -1 while there is no core player, that is before a successful Init and after Release.
int32_t RkPlayerStub::PlayerId() { return player_ ? player_->getPlayerId() : -1; }

// Can be called at any stage and more than once, because each part is checked or reset to null. A
// failed Init calls it, and the destructor then calls it again.
void RkPlayerStub::Release() {
  // No request runs in this stub once the listener is detached, and no
  // event or frame comes once the core player is destroyed (its threads are
  // joined); only then go the presenter stub, the channel and the writers
  // that those calls use.
  if (channel_) channel_->SetListener(nullptr);
  if (player_) {
    player_->setMessageCallback(nullptr);
    player_->setAudioFrameCallback(nullptr);
    player_->setVideoFrameCallback(nullptr);
    core_.DestroyPlayer(&player_);
    player_ = nullptr;
  }
  presenter_.reset();
  channel_.reset();
  videoWriter_.reset();
  audioWriter_.reset();
  snapshotWriter_.reset();
  // The configuration goes after the player it was given to, so the player never outlives it.
  if (config_) core_.DestroyInitConfig(&config_);
  config_ = nullptr;
}

// ---- requests from the host ------------------------------------------------------

RkIpcMessage RkPlayerStub::OnRequest(const RkIpcMessage& request) {
  // A request of another category, or a presenter call without a presenter stub, still gets an
  // empty reply, so the host is not left waiting for one.
  if (request.category == RK_IPC_CATEGORY_PLAYER_CALL) return OnPlayerCall(request);
  if (request.category == RK_IPC_CATEGORY_PRESENTER_CALL && presenter_) return presenter_->OnRequest(request);
  return RkIpcStreamMessage::ReplyTo(request);
}

RkIpcMessage RkPlayerStub::OnPlayerCall(const RkIpcMessage& request) {
  // The handler reads its values from the reply, which reads the request's
  // payload; a value that cannot be read throws and no reply goes.
  RkIpcStreamMessage reply = RkIpcStreamMessage::ReplyTo(request);
  // Checked before the cast to the enum, since the number comes from the wire. Negative values and
  // RK_PLAYER_CMD_COUNT or above get an empty reply.
  if (request.command < 0 || request.command >= RK_PLAYER_CMD_COUNT) return reply;
  // Dereferenced without a check: this relies on the listener being attached only while the player
  // exists, from the end of Init until Release detaches it.
  IRkWindowsPlayer& p = *player_;
  // Replies are read by position, not by name. The result goes first, and any out-values follow in
  // a fixed order that the host must read in the same way.
  auto answer = [&reply](int32_t value) { reply.AppendInt32(value); };
  auto answerLong = [&reply](int64_t value) { reply.AppendInt64(value); };
  switch (static_cast<RkPlayerCommand>(request.command)) {
    case RK_PLAYER_CMD_SET_INIT_CONFIG: answer(SetInitConfig(reply)); break;
    // The temporary string lives until the whole statement ends, so the pointer from c_str() is
    // valid during the call but not after it.
    case RK_PLAYER_CMD_SET_DATA_SOURCE: answer(p.setDataSource(reply.ReadString().c_str())); break;
    case RK_PLAYER_CMD_SET_DATA_SOURCE_WITH_HEADERS: {
      const std::string url = reply.ReadString();
      IRkWindowsPlayer::HeaderMap headers;
      // A header list over the limit is answered with an error code instead of letting the
      // exception stop the reply. The player is not called in that case.
      try {
        headers = readHeaders(reply);
      } catch (const RkArchiveSequenceTooLong&) {
        logStubError("RkPlayerStub::OnRequest", "setDataSourceWithHttpHeader: too many headers");
        answer(kStubInvalidArgument);
        break;
      }
      answer(p.setDataSourceWithHttpHeader(url.c_str(), headers));
      break;
    }
    case RK_PLAYER_CMD_PREPARE_ASYNC: answer(p.prepareAsync()); break;
    case RK_PLAYER_CMD_START: answer(p.start()); break;
    case RK_PLAYER_CMD_PAUSE: answer(p.pause()); break;
    case RK_PLAYER_CMD_STOP: answer(p.stop()); break;
    case RK_PLAYER_CMD_RESET: answer(p.reset()); break;
    case RK_PLAYER_CMD_RELEASE: answer(p.release()); break;
    // Values must be read in the order they were sent, but C++ does not fix the order in which
    // arguments are evaluated. So all values but the last are read into locals first, and at most
    // one read stands inside the call. The other commands with several values do the same.
    case RK_PLAYER_CMD_SEEK_TO_ASYNC: {
      const int64_t position = reply.ReadInt64();
      const int32_t mode = reply.ReadInt32();
      answer(p.seekToAsync(position, mode, reply.ReadInt64()));
      break;
    }
    case RK_PLAYER_CMD_SWITCH_DEFINITION: {
      const std::string url = reply.ReadString();
      const int32_t mode = reply.ReadInt32();
      answer(p.switchDefinitionAsync(url.c_str(), mode, reply.ReadInt64()));
      break;
    }
    case RK_PLAYER_CMD_SWITCH_DEFINITION_WITH_HEADERS: {
      const std::string url = reply.ReadString();
      const IRkWindowsPlayer::HeaderMap headers = readHeaders(reply);
      const int32_t mode = reply.ReadInt32();
      answer(p.switchDefinitionAsync(url.c_str(), headers, mode, reply.ReadInt64()));
      break;
    }
    // Both commands carry the same values, so they share the reads and the command number picks
    // the player method afterwards.
    case RK_PLAYER_CMD_ADD_SUBTITLE_TRACK_SOURCE:
    case RK_PLAYER_CMD_ADD_AUDIO_TRACK_SOURCE: {
      const std::string url = reply.ReadString();
      const std::string name = reply.ReadString();
      answer(request.command == RK_PLAYER_CMD_ADD_SUBTITLE_TRACK_SOURCE
                 ? p.addSubtitleTrackSource(url.c_str(), name.c_str())
                 : p.addAudioTrackSource(url.c_str(), name.c_str()));
      break;
    }
    case RK_PLAYER_CMD_SELECT_TRACK_ASYNC:
    case RK_PLAYER_CMD_DESELECT_TRACK_ASYNC: {
      const int32_t track = reply.ReadInt32();
      const int64_t opaque = reply.ReadInt64();
      answer(request.command == RK_PLAYER_CMD_SELECT_TRACK_ASYNC ? p.selectTrackAsync(track, opaque)
                                                                 : p.deselectTrackAsync(track, opaque));
      break;
    }
    case RK_PLAYER_CMD_GET_TRACK_COUNT: answer(p.getTrackCount()); break;
    case RK_PLAYER_CMD_GET_TRACK_INFO: {
      // The fields are appended whatever getTrackInfo returns, so the reply has the same shape on
      // success and failure. The result in front tells the host whether they mean anything.
      RkMediaTrackInfo info;
      answer(p.getTrackInfo(reply.ReadInt32(), &info));
      reply.AppendBool(info.isExclusive);
      reply.AppendBool(info.isInternal);
      reply.AppendBool(info.isSelected);
      reply.AppendString(info.name);
      reply.AppendInt32(info.trackType);
      break;
    }
    case RK_PLAYER_CMD_SELECT_PROGRAM: {
      const int32_t program = reply.ReadInt32();
      answer(p.selectProgram(program, reply.ReadInt64()));
      break;
    }
    case RK_PLAYER_CMD_GET_PROGRAM_COUNT: answer(p.getProgramCount()); break;
    case RK_PLAYER_CMD_GET_PROGRAM_INFO: {
      RkProgramInfo info;
      answer(p.getProgramInfo(reply.ReadInt32(), &info));
      // The field is not a bool in the core's struct; any non-zero value crosses as true.
      reply.AppendBool(info.active != 0);
      reply.AppendInt64(info.bandwidth);
      reply.AppendInt32(info.programId);
      reply.AppendString(info.resolution);
      reply.AppendString(info.url);
      break;
    }
    case RK_PLAYER_CMD_SET_OPTION_LONG: {
      const int32_t option = reply.ReadInt32();
      const int64_t first = reply.ReadInt64();
      answer(p.setOptionLong(option, first, reply.ReadInt64()));
      break;
    }
    case RK_PLAYER_CMD_SET_OPTION_OBJECT: break;  // objects do not cross: an empty reply
    case RK_PLAYER_CMD_SET_AUDIO_VOLUME: answer(p.setAudioVolume(reply.ReadFloat())); break;
    case RK_PLAYER_CMD_SET_AUDIO_MUTE: answer(p.setAudioMute(reply.ReadBool())); break;
    case RK_PLAYER_CMD_SET_PLAYBACK_RATE: answer(p.setPlaybackRate(reply.ReadFloat())); break;
    case RK_PLAYER_CMD_SET_AUDIO_NORMALIZE_VOLUME_PARAMS:
      answer(p.setAudioNormalizeVolumeParams(reply.ReadString().c_str()));
      break;
    case RK_PLAYER_CMD_SET_HWND: answer(p.setHwnd(windowFromWire(reply.ReadInt64()))); break;
    case RK_PLAYER_CMD_SET_LOOPBACK: {
      const bool loop = reply.ReadBool();
      const int64_t start = reply.ReadInt64();
      answer(p.setLoopback(loop, start, reply.ReadInt64()));
      break;
    }
    // The flag means "clear": true removes the callback, false installs this stub as the receiver.
    // The same holds for the video and audio commands below.
    case RK_PLAYER_CMD_SET_MESSAGE_CALLBACK:
      answer(p.setMessageCallback(reply.ReadBool() ? nullptr : static_cast<IRkPlayerMessageCallback*>(this)));
      break;
    case RK_PLAYER_CMD_SET_VIDEO_FRAME_CALLBACK:
      answer(p.setVideoFrameCallback(reply.ReadBool() ? nullptr : static_cast<IRkVideoFrameCallback*>(this)));
      break;
    case RK_PLAYER_CMD_SET_AUDIO_FRAME_CALLBACK:
      answer(p.setAudioFrameCallback(reply.ReadBool() ? nullptr : static_cast<IRkAudioFrameCallback*>(this)));
      break;
    case RK_PLAYER_CMD_SET_SUBTITLE_FRAME_CALLBACK:
      // Subtitle frames are not forwarded: nothing is installed.
      reply.ReadBool();
      answer(0);
      break;
    case RK_PLAYER_CMD_GET_VIDEO_WIDTH: answer(p.getVideoWidth()); break;
    case RK_PLAYER_CMD_GET_VIDEO_HEIGHT: answer(p.getVideoHeight()); break;
    case RK_PLAYER_CMD_GET_PROPERTY_LONG: answerLong(p.getPropertyLong(reply.ReadInt32())); break;
    case RK_PLAYER_CMD_GET_PROPERTY_STRING: {
      // The reply holds the string alone, without a result code; it is empty when the core leaves
      // `value` untouched.
      std::string value;
      p.getPropertyString(reply.ReadInt32(), &value);
      reply.AppendString(value);
      break;
    }
    case RK_PLAYER_CMD_GET_DURATION_MS: answerLong(p.getDurationMs()); break;
    case RK_PLAYER_CMD_GET_CURRENT_POSITION_MS: answerLong(p.getCurrentPositionMs()); break;
    // This command and the next are named differently from the player methods they reach: the
    // first gives the available play duration, the second the buffered size in bytes and reads no
    // parameter.
    case RK_PLAYER_CMD_GET_BUFFERED_DURATION_MS: answerLong(p.getAvailablePlayDurationMs()); break;
    case RK_PLAYER_CMD_GET_RUNTIME_PARAM_LONG: answerLong(p.getBufferedSizeBytes()); break;
    // Snapshot reads its own values and appends its own three, so there is no `answer` here.
    case RK_PLAYER_CMD_GET_SNAPSHOT: Snapshot(reply); break;
    case RK_PLAYER_CMD_GET_AV_SYNC_CLOCK: answerLong(p.getAVSyncClock()); break;
    case RK_PLAYER_CMD_GET_PLAYER_ID: answer(p.getPlayerId()); break;
    case RK_PLAYER_CMD_COUNT: break;
  }
  return reply;
}

// The seven sections carry no type marks, so their order here is the wire format: int queues,
// string queues, then int, long, bool, float and string values. Adding or moving a section needs
// the same change on the host's side. Queue values are added one at a time in the order sent, so a
// key with an empty list adds nothing.
void RkPlayerStub::ReadInitConfig(RkIpcStreamMessage& request, IRkWindowsPlayerInitConfig& config) {
  readSection(request, [&](int32_t key) {
    for (int32_t value : request.ReadInt32Sequence(kMaxQueueValues)) config.addQueueInt(key, value);
  });
  readSection(request, [&](int32_t key) {
    for (const std::string& value : request.ReadStringSequence(kMaxQueueValues)) config.addQueueString(key, value);
  });
  readSection(request, [&](int32_t key) { config.setInt(key, request.ReadInt32()); });
  readSection(request, [&](int32_t key) { config.setLong(key, request.ReadInt64()); });
  readSection(request, [&](int32_t key) { config.setBool(key, request.ReadBool()); });
  readSection(request, [&](int32_t key) { config.setFloat(key, request.ReadFloat()); });
  readSection(request, [&](int32_t key) { config.setString(key, request.ReadString()); });
}

// Fills a new configuration completely before the player sees it, so a request that fails halfway
// leaves the player and the stored configuration as they were.
int32_t RkPlayerStub::SetInitConfig(RkIpcStreamMessage& request) {
  IRkWindowsPlayerInitConfig* config = core_.CreateInitConfig();
  if (!config) return kStubNoObject;
  try {
    ReadInitConfig(request, *config);
  } catch (const RkArchiveSequenceTooLong&) {
    // Readable but past any real configuration: refused with an answer, so
    // the host is not left waiting.
    core_.DestroyInitConfig(&config);
    logStubError("RkPlayerStub::SetInitConfig", "init config refused: a list is too long");
    return kStubInvalidArgument;
  } catch (...) {
    // A value that could not be read: the half-filled object is freed, then the exception goes on
    // to the caller and no reply is made.
    core_.DestroyInitConfig(&config);
    throw;
  }
  // Taken only after the reading is done. It keeps the call and the swap together, so with two
  // requests at once the stored configuration is the one the player was given last.
  std::lock_guard<std::mutex> lock(configMutex_);
  const int32_t result = player_->setInitConfig(config);
  // The stub now keeps the new configuration, whatever the result, and `config` holds the previous
  // one. That is freed only after the player has been handed its replacement; on the first call it
  // is null and nothing is freed.
  std::swap(config_, config);
  if (config) core_.DestroyInitConfig(&config);
  return result;
}

// Copies a snapshot into shared memory and replies with result, buffer name and size. The wire
// order is width, height, format, while getSnapshot takes the format first.
void RkPlayerStub::Snapshot(RkIpcStreamMessage& reply) {
  const int32_t width = reply.ReadInt32();
  const int32_t height = static_cast<int32_t>(reply.ReadUInt32());
  const int32_t format = static_cast<int32_t>(reply.ReadUInt32());
  RkFrame* frame = player_->getSnapshot(format, width, height);
  // Stays the answer when the player returns no frame; otherwise the result of the write replaces
  // it.
  int32_t result = kStubNoObject;
  uint32_t size = 0;
  std::u16string name;
  if (frame) {
    // Requests may run on several threads, so the lock covers both the creation of the writer and
    // the copy into it.
    std::lock_guard<std::mutex> lock(snapshotMutex_);
    if (!snapshotWriter_) {
      snapshotWriter_ = std::make_unique<RkFrameTransferBuffer>(
          RkFrameTransferBuffer::Name(RkFrameTransferBuffer::Purpose::kSnapshot,
                                      RkFrameTransferBuffer::ProcessScopedOwner(this)),
          RkSharedMemoryBuffer::MODE_WRITER);
    }
    result = snapshotWriter_->WritePicture(frame, size);
    if (result == 0) name = snapshotWriter_->Name();
    // The reference from getSnapshot belongs to this method, so it is released whether or not the
    // write succeeded.
    rkmp::rkFrameRelease(frame);
  }
  reply.AppendInt32(result);
  // On failure the name is empty and the size 0, but both are still sent, so the reply always has
  // three values.
  reply.AppendWString(result == 0 ? name : std::u16string());
  reply.AppendUInt32(result == 0 ? size : 0);
}

// ---- events and frames to the host ----------------------------------------------

void RkPlayerStub::SendCallback(const RkIpcStreamMessage& request, const char* label) {
  // The sending thread (the core's) waits for the host's reply.
  const RkRefPtr<IRkIpcChannel> channel = channel_;
  // Without a channel the event is dropped silently. The local reference above keeps the channel
  // object alive for the whole wait.
  if (!channel) return;
  if (channel->SendMessageSync(request).IsErrorMessage()) logStubError(label, "send message failed");
}

namespace {

// Gives each callback its category, command and a fresh id. Callers then append just the values,
// in the order the host reads them.
RkIpcStreamMessage callbackRequest(RkPlayerCallback command) {
  RkIpcStreamMessage request(RK_IPC_CATEGORY_PLAYER_CALLBACK, command);
  request.id = nextIpcMessageId();
  return request;
}

}  // namespace

void RkPlayerStub::onASyncCallResult(int32_t callType, int64_t opaque, int32_t errorType, int32_t errorCode) {
  RkIpcStreamMessage request = callbackRequest(RK_PLAYER_CB_ASYNC_CALL_RESULT);
  request.AppendInt32(callType);
  request.AppendInt64(opaque);
  request.AppendInt32(errorType);
  request.AppendInt32(errorCode);
  SendCallback(request, "RkPlayerStub::onASyncCallResult");
}

void RkPlayerStub::onInfoLong(int32_t infoType, int64_t param1, int64_t param2) {
  RkIpcStreamMessage request = callbackRequest(RK_PLAYER_CB_INFO_LONG);
  request.AppendInt32(infoType);
  request.AppendInt64(param1);
  request.AppendInt64(param2);
  SendCallback(request, "RkPlayerStub::onInfoLong");
}

// For the text info a null object is sent as an empty string, so the host finds a value there in
// either case. The cast is valid for that type alone.
void RkPlayerStub::onInfoObject(int32_t infoType, void* object) {
  RkIpcStreamMessage request = callbackRequest(RK_PLAYER_CB_INFO_OBJECT);
  request.AppendInt32(infoType);
  // Only this info's object, a narrow string, crosses; others go as the
  // type alone.
  if (infoType == kRkInfoObjectWithText) request.AppendString(object ? *static_cast<std::string*>(object) : "");
  SendCallback(request, "RkPlayerStub::onInfoObject");
}

void RkPlayerStub::onError(int32_t errorType, int32_t errorCode) {
  RkIpcStreamMessage request = callbackRequest(RK_PLAYER_CB_ERROR);
  request.AppendInt32(errorType);
  request.AppendInt32(errorCode);
  SendCallback(request, "RkPlayerStub::onError");
}

// The three-argument overload is the video one. The lock is held until SendCallback returns, so
// the next picture does not overwrite the buffer while the host is still handling this one. The
// frame is not released here, unlike in Snapshot.
void RkPlayerStub::onRkFrame(RkFrame* frame, int32_t index, int32_t flags) {
  std::lock_guard<std::mutex> lock(videoMutex_);
  // Made with the first frame and kept until Release. The host opens its reader with the first
  // name it receives, so the name must not change between frames. The purpose in the name keeps
  // this stub's three buffers apart.
  if (!videoWriter_) {
    videoWriter_ = std::make_unique<RkFrameTransferBuffer>(
        RkFrameTransferBuffer::Name(RkFrameTransferBuffer::Purpose::kVideoFrame,
                                    RkFrameTransferBuffer::ProcessScopedOwner(this)),
        RkSharedMemoryBuffer::MODE_WRITER);
  }
  uint32_t size = 0;
  if (videoWriter_->WritePicture(frame, size) != 0) return;  // a frame that cannot cross is not announced
  RkIpcStreamMessage request = callbackRequest(RK_PLAYER_CB_VIDEO_FRAME);
  request.AppendWString(videoWriter_->Name());
  request.AppendUInt32(size);
  request.AppendInt32(index);
  request.AppendInt32(flags);
  SendCallback(request, "RkPlayerStub::onRkFrame");
}

// The two-argument overload is the audio one and works like the video one, without an index. It
// has its own lock and buffer, so sound does not wait while a picture is being handled.
void RkPlayerStub::onRkFrame(RkFrame* frame, int32_t flags) {
  std::lock_guard<std::mutex> lock(audioMutex_);
  if (!audioWriter_) {
    audioWriter_ = std::make_unique<RkFrameTransferBuffer>(
        RkFrameTransferBuffer::Name(RkFrameTransferBuffer::Purpose::kAudioFrame,
                                    RkFrameTransferBuffer::ProcessScopedOwner(this)),
        RkSharedMemoryBuffer::MODE_WRITER);
  }
  uint32_t size = 0;
  // As with video, a frame that cannot be written is dropped without a message to the host.
  if (audioWriter_->WriteAudio(frame, size) != 0) return;
  RkIpcStreamMessage request = callbackRequest(RK_PLAYER_CB_AUDIO_FRAME);
  request.AppendWString(audioWriter_->Name());
  request.AppendUInt32(size);
  request.AppendInt32(flags);
  SendCallback(request, "RkPlayerStub::onRkFrame");
}
