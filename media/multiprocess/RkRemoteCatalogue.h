// The wire catalogue of a remote player: the commands of category 2 (player
// call, host to child), 3 (player callback, child to host) and 4 (presenter
// call, host to child), each with its request values, its reply values and,
// for calls, what the host's caller gets when no reply came. The proxies, the
// child's stubs and the tests all work from these tables.
//
// Value types are written as the archive's kinds, space-separated, in wire
// order: bool, i32, u32, i64, float (4 raw bytes), str (narrow), wstr (wide,
// one archive), i32seq, strseq, rect. Two composites stand for a run of
// values: "headers" is u32 n and n pairs of str name, str value (a header
// map in its iteration order); "config" is the seven sections of an init
// configuration (queued integers, queued strings, integers, long integers,
// booleans, floats, strings; each u32 n, then per key i32 key and the value:
// i32seq, strseq, i32, i64, bool, float, str).
#pragma once

#include <cstdint>

// Player calls (category 2). The numbers are the wire's and do not follow the
// interface's slot order.
enum RkPlayerCommand : int32_t {
  RK_PLAYER_CMD_SET_INIT_CONFIG = 0,
  RK_PLAYER_CMD_SET_DATA_SOURCE = 1,
  RK_PLAYER_CMD_SET_DATA_SOURCE_WITH_HEADERS = 2,
  RK_PLAYER_CMD_PREPARE_ASYNC = 3,
  RK_PLAYER_CMD_START = 4,
  RK_PLAYER_CMD_PAUSE = 5,
  RK_PLAYER_CMD_STOP = 6,
  RK_PLAYER_CMD_RESET = 7,
  RK_PLAYER_CMD_RELEASE = 8,
  RK_PLAYER_CMD_SEEK_TO_ASYNC = 9,
  RK_PLAYER_CMD_SWITCH_DEFINITION = 10,
  RK_PLAYER_CMD_SWITCH_DEFINITION_WITH_HEADERS = 11,
  RK_PLAYER_CMD_ADD_SUBTITLE_TRACK_SOURCE = 12,
  RK_PLAYER_CMD_ADD_AUDIO_TRACK_SOURCE = 13,
  RK_PLAYER_CMD_SELECT_TRACK_ASYNC = 14,
  RK_PLAYER_CMD_DESELECT_TRACK_ASYNC = 15,
  RK_PLAYER_CMD_GET_TRACK_COUNT = 16,
  RK_PLAYER_CMD_GET_TRACK_INFO = 17,
  RK_PLAYER_CMD_SELECT_PROGRAM = 18,
  RK_PLAYER_CMD_GET_PROGRAM_COUNT = 19,
  RK_PLAYER_CMD_GET_PROGRAM_INFO = 20,
  RK_PLAYER_CMD_SET_OPTION_LONG = 21,
  RK_PLAYER_CMD_SET_OPTION_OBJECT = 22,
  RK_PLAYER_CMD_SET_AUDIO_VOLUME = 23,
  RK_PLAYER_CMD_SET_AUDIO_MUTE = 24,
  RK_PLAYER_CMD_SET_PLAYBACK_RATE = 25,
  RK_PLAYER_CMD_SET_AUDIO_NORMALIZE_VOLUME_PARAMS = 26,
  RK_PLAYER_CMD_SET_HWND = 27,
  RK_PLAYER_CMD_SET_LOOPBACK = 28,
  RK_PLAYER_CMD_SET_MESSAGE_CALLBACK = 29,
  RK_PLAYER_CMD_SET_VIDEO_FRAME_CALLBACK = 30,
  RK_PLAYER_CMD_SET_AUDIO_FRAME_CALLBACK = 31,
  RK_PLAYER_CMD_SET_SUBTITLE_FRAME_CALLBACK = 32,
  RK_PLAYER_CMD_GET_VIDEO_WIDTH = 33,
  RK_PLAYER_CMD_GET_VIDEO_HEIGHT = 34,
  RK_PLAYER_CMD_GET_PROPERTY_LONG = 35,
  RK_PLAYER_CMD_GET_PROPERTY_STRING = 36,
  RK_PLAYER_CMD_GET_DURATION_MS = 37,
  RK_PLAYER_CMD_GET_CURRENT_POSITION_MS = 38,
  RK_PLAYER_CMD_GET_BUFFERED_DURATION_MS = 39,
  RK_PLAYER_CMD_GET_RUNTIME_PARAM_LONG = 40,
  RK_PLAYER_CMD_GET_SNAPSHOT = 41,
  RK_PLAYER_CMD_GET_AV_SYNC_CLOCK = 42,
  RK_PLAYER_CMD_GET_PLAYER_ID = 43,
  RK_PLAYER_CMD_COUNT = 44,
};

// Player callbacks (category 3), child to host.
enum RkPlayerCallback : int32_t {
  RK_PLAYER_CB_ASYNC_CALL_RESULT = 0,
  RK_PLAYER_CB_INFO_LONG = 1,
  RK_PLAYER_CB_INFO_OBJECT = 2,
  RK_PLAYER_CB_ERROR = 3,
  RK_PLAYER_CB_VIDEO_FRAME = 4,
  RK_PLAYER_CB_AUDIO_FRAME = 5,
  RK_PLAYER_CB_COUNT = 6,
};

// Presenter calls (category 4): the presenter slot minus one.
enum RkPresenterCommand : int32_t {
  RK_PRESENTER_CMD_SET_MODE = 0,
  RK_PRESENTER_CMD_SET_ADAPTER = 1,
  RK_PRESENTER_CMD_SET_FPS = 2,
  RK_PRESENTER_CMD_START_RENDER_THREAD = 3,
  RK_PRESENTER_CMD_ADD_LAYER = 4,
  RK_PRESENTER_CMD_REMOVE_LAYER = 5,
  RK_PRESENTER_CMD_SHOW_LAYER = 6,
  RK_PRESENTER_CMD_HIDE_LAYER = 7,
  RK_PRESENTER_CMD_ADD_LAYER_FILTER = 8,
  RK_PRESENTER_CMD_REMOVE_LAYER_FILTER = 9,
  RK_PRESENTER_CMD_RESIZE = 10,
  RK_PRESENTER_CMD_RE_PAINT = 11,
  RK_PRESENTER_CMD_SET_LAYER_BLEND = 12,
  RK_PRESENTER_CMD_SET_LAYER_SCALE_MODE = 13,
  RK_PRESENTER_CMD_SET_LAYER_DISPLAY_RECT = 14,
  RK_PRESENTER_CMD_SET_LAYER_ROTATION = 15,
  RK_PRESENTER_CMD_SET_LAYER_FILTER_PARAM = 16,
  RK_PRESENTER_CMD_UPDATE_LAYER_DATA = 17,
  RK_PRESENTER_CMD_COUNT = 18,
};

// What a player call gives its caller when no reply (or no readable reply)
// came.
enum class RkNoReply {
  kResult,     // 11090100 (kRkNoReplyResult)
  kMinusOne,   // -1
  kUnchanged,  // the caller's out-value stays as it was
  kNullFrame,  // no frame
  kNotSent,    // the call never reaches the child
};

// The result of a player call that got no reply.
inline constexpr int32_t kRkNoReplyResult = 11090100;
// Error type and code of the host's message callback when the child is gone.
inline constexpr int32_t kRkRemoteGoneErrorType = 1001;
inline constexpr int32_t kRkRemoteGoneErrorCode = 11090101;

struct RkPlayerCallRow {
  RkPlayerCommand command;
  int32_t slot;  // of IRkWindowsPlayer
  const char* operation;
  const char* request;
  const char* reply;
  RkNoReply noReply;
};

inline constexpr RkPlayerCallRow kRkPlayerCalls[RK_PLAYER_CMD_COUNT] = {
    {RK_PLAYER_CMD_SET_INIT_CONFIG, 1, "setInitConfig", "config", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_SET_DATA_SOURCE, 3, "setDataSource", "str", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_SET_DATA_SOURCE_WITH_HEADERS, 4, "setDataSourceWithHttpHeader", "str headers", "i32",
     RkNoReply::kResult},
    {RK_PLAYER_CMD_PREPARE_ASYNC, 6, "prepareAsync", "", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_START, 7, "start", "", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_PAUSE, 8, "pause", "", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_STOP, 9, "stop", "", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_RESET, 10, "reset", "", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_RELEASE, 11, "release", "", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_SEEK_TO_ASYNC, 12, "seekToAsync", "i64 i32 i64", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_SWITCH_DEFINITION, 14, "switchDefinitionAsync", "str i32 i64", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_SWITCH_DEFINITION_WITH_HEADERS, 13, "switchDefinitionAsyncWithHttpHeader", "str headers i32 i64",
     "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_ADD_SUBTITLE_TRACK_SOURCE, 15, "addSubtitleTrackSource", "str str", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_ADD_AUDIO_TRACK_SOURCE, 16, "addAudioTrackSource", "str str", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_SELECT_TRACK_ASYNC, 17, "selectTrackAsync", "i32 i64", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_DESELECT_TRACK_ASYNC, 18, "deselectTrackAsync", "i32 i64", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_GET_TRACK_COUNT, 19, "getTrackCount", "", "i32", RkNoReply::kMinusOne},
    // isExclusive, isInternal, isSelected, name, trackType
    {RK_PLAYER_CMD_GET_TRACK_INFO, 20, "getTrackInfo", "i32", "i32 bool bool bool str i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_SELECT_PROGRAM, 21, "selectProgram", "i32 i64", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_GET_PROGRAM_COUNT, 22, "getProgramCount", "", "i32", RkNoReply::kMinusOne},
    // active, bandwidth, program id, resolution, url
    {RK_PLAYER_CMD_GET_PROGRAM_INFO, 23, "getProgramInfo", "i32", "i32 bool i64 i32 str str", RkNoReply::kResult},
    {RK_PLAYER_CMD_SET_OPTION_LONG, 24, "setOptionLong", "i32 i64 i64", "i32", RkNoReply::kResult},
    // Never sent: the slot answers 11000001 at once; a child answers it empty.
    {RK_PLAYER_CMD_SET_OPTION_OBJECT, 25, "setOptionObject", "", "", RkNoReply::kNotSent},
    {RK_PLAYER_CMD_SET_AUDIO_VOLUME, 26, "setAudioVolume", "float", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_SET_AUDIO_MUTE, 27, "setAudioMute", "bool", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_SET_PLAYBACK_RATE, 28, "setPlaybackRate", "float", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_SET_AUDIO_NORMALIZE_VOLUME_PARAMS, 29, "setAudioNormalizeVolumeParams", "str", "i32",
     RkNoReply::kResult},
    // The window handle, sign-extended.
    {RK_PLAYER_CMD_SET_HWND, 2, "setHwnd", "i64", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_SET_LOOPBACK, 30, "setLoopback", "bool i64 i64", "i32", RkNoReply::kResult},
    // The clear flag: true when the host's callback is null.
    {RK_PLAYER_CMD_SET_MESSAGE_CALLBACK, 31, "setMessageCallback", "bool", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_SET_VIDEO_FRAME_CALLBACK, 33, "setVideoFrameCallback", "bool", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_SET_AUDIO_FRAME_CALLBACK, 32, "setAudioFrameCallback", "bool", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_SET_SUBTITLE_FRAME_CALLBACK, 34, "setSubtitleFrameCallback", "bool", "i32", RkNoReply::kResult},
    {RK_PLAYER_CMD_GET_VIDEO_WIDTH, 40, "getVideoWidth", "", "i32", RkNoReply::kMinusOne},
    {RK_PLAYER_CMD_GET_VIDEO_HEIGHT, 41, "getVideoHeight", "", "i32", RkNoReply::kMinusOne},
    {RK_PLAYER_CMD_GET_PROPERTY_LONG, 38, "getPropertyLong", "i32", "i64", RkNoReply::kResult},
    {RK_PLAYER_CMD_GET_PROPERTY_STRING, 39, "getPropertyString", "i32", "str", RkNoReply::kUnchanged},
    {RK_PLAYER_CMD_GET_DURATION_MS, 42, "getDurationMs", "", "i64", RkNoReply::kMinusOne},
    {RK_PLAYER_CMD_GET_CURRENT_POSITION_MS, 43, "getCurrentPositionMs", "", "i64", RkNoReply::kMinusOne},
    {RK_PLAYER_CMD_GET_BUFFERED_DURATION_MS, 44, "getBufferedDurationMs", "", "i64", RkNoReply::kMinusOne},
    {RK_PLAYER_CMD_GET_RUNTIME_PARAM_LONG, 45, "getRuntimeParamLong", "", "i64", RkNoReply::kMinusOne},
    // Width, height, format; reply: result, the transfer buffer's name, the block size.
    {RK_PLAYER_CMD_GET_SNAPSHOT, 46, "getSnapshot", "i32 u32 u32", "i32 wstr u32", RkNoReply::kNullFrame},
    {RK_PLAYER_CMD_GET_AV_SYNC_CLOCK, 47, "getAVSyncClock", "", "i64", RkNoReply::kMinusOne},
    {RK_PLAYER_CMD_GET_PLAYER_ID, 48, "getPlayerId", "", "i32", RkNoReply::kMinusOne},
};

struct RkPlayerCallbackRow {
  RkPlayerCallback command;
  const char* meaning;
  // Info type 501 alone carries its text after the type ("i32 [str]").
  const char* request;
};

// Every callback is answered with an empty reply once the host has handled it.
inline constexpr RkPlayerCallbackRow kRkPlayerCallbacks[RK_PLAYER_CB_COUNT] = {
    {RK_PLAYER_CB_ASYNC_CALL_RESULT, "onASyncCallResult", "i32 i64 i32 i32"},
    {RK_PLAYER_CB_INFO_LONG, "onInfoLong", "i32 i64 i64"},
    {RK_PLAYER_CB_INFO_OBJECT, "onInfoObject", "i32 [str]"},
    {RK_PLAYER_CB_ERROR, "onError", "i32 i32"},
    // The transfer buffer's name, the block size, the core's two integers.
    {RK_PLAYER_CB_VIDEO_FRAME, "onRkFrame (video)", "wstr u32 i32 i32"},
    {RK_PLAYER_CB_AUDIO_FRAME, "onRkFrame (audio)", "wstr u32 i32"},
};

// The info type whose object crosses, as its text.
inline constexpr int32_t kRkInfoObjectWithText = 501;

struct RkPresenterCallRow {
  RkPresenterCommand command;
  int32_t slot;  // of IRkWindowsPresenter
  const char* operation;
  const char* request;
  // "bool", or "" for an empty reply (the call has no result); the host gets
  // false for a bool call without a reply.
  const char* reply;
};

inline constexpr RkPresenterCallRow kRkPresenterCalls[RK_PRESENTER_CMD_COUNT] = {
    {RK_PRESENTER_CMD_SET_MODE, 1, "SetMode", "i32", "bool"},
    {RK_PRESENTER_CMD_SET_ADAPTER, 2, "SetAdapter", "u32", ""},
    {RK_PRESENTER_CMD_SET_FPS, 3, "SetFPS", "u32", ""},
    {RK_PRESENTER_CMD_START_RENDER_THREAD, 4, "StartRenderThread", "", "bool"},
    {RK_PRESENTER_CMD_ADD_LAYER, 5, "AddLayer", "u32", "bool"},
    {RK_PRESENTER_CMD_REMOVE_LAYER, 6, "RemoveLayer", "u32", ""},
    {RK_PRESENTER_CMD_SHOW_LAYER, 7, "ShowLayer", "u32", "bool"},
    {RK_PRESENTER_CMD_HIDE_LAYER, 8, "HideLayer", "u32", "bool"},
    {RK_PRESENTER_CMD_ADD_LAYER_FILTER, 9, "AddLayerFilter", "u32 i32", "bool"},
    {RK_PRESENTER_CMD_REMOVE_LAYER_FILTER, 10, "RemoveLayerFilter", "u32 i32", ""},
    {RK_PRESENTER_CMD_RESIZE, 11, "Resize", "", ""},
    {RK_PRESENTER_CMD_RE_PAINT, 12, "RePaint", "", "bool"},
    {RK_PRESENTER_CMD_SET_LAYER_BLEND, 13, "SetLayerBlend", "u32 bool", "bool"},
    {RK_PRESENTER_CMD_SET_LAYER_SCALE_MODE, 14, "SetLayerScaleMode", "u32 i32", "bool"},
    // All four fields 0 stand for a null rectangle.
    {RK_PRESENTER_CMD_SET_LAYER_DISPLAY_RECT, 15, "SetLayerDisplayRect", "u32 rect", "bool"},
    {RK_PRESENTER_CMD_SET_LAYER_ROTATION, 16, "SetLayerRotation", "u32 u32", "bool"},
    {RK_PRESENTER_CMD_SET_LAYER_FILTER_PARAM, 17, "SetLayerFilterParam", "u32 i32 i32 i32", "bool"},
    // The layer, the transfer buffer's name, the block size.
    {RK_PRESENTER_CMD_UPDATE_LAYER_DATA, 18, "UpdateLayerData", "u32 wstr u32", "bool"},
};
