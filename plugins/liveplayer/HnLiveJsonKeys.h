// The JSON vocabulary of the plug-in: the configuration keys a page sends in
// "config" (29 for the pusher, then 13 for the player), the keys of the texts
// given to the library's setConfig, the camera key of the library's event
// 1024, the keys of the device-list replies, and the player's command names.
// Keys are case-sensitive. Constants, so they are ready before any message.
#pragma once

#include <array>
#include <string_view>

namespace liveplayer::keys {

// Pusher configuration.
inline constexpr const char* kPushUrl = "pushUrl";
// Same text as kPlayMode. The pusher takes a missing mode as 0, and only mode 6 lets size, aspect
// and bitrates through.
inline constexpr const char* kPushMode = "mode";
// When absent, the pusher adapter keeps its earlier value.
inline constexpr const char* kAutoPush = "autopush";
// Ignored when the same configuration switches enableMic on or off, because that change sets the
// mute state itself.
inline constexpr const char* kPushMuted = "muted";
inline constexpr const char* kEnableCamera = "enableCamera";
inline constexpr const char* kEnableMic = "enableMic";
// The page's spelling; the library is told through kEnableAgc, whose text differs in case and
// prefix.
inline constexpr const char* kEnableAGC = "enableAGC";
// Goes to the library as kEnableAns.
inline constexpr const char* kEnableANS = "enableANS";
inline constexpr const char* kBeauty = "beauty";
inline constexpr const char* kWhiteness = "whiteness";
inline constexpr const char* kPushOrientation = "orientation";
// A number: 1 to 4 select a picture quality, and other values make no quality call.
inline constexpr const char* kAspect = "aspect";
// In the pusher's units a value from 0 to 199 is raised to 200; if it exceeds maxBitrate the two
// are swapped first.
inline constexpr const char* kMinBitrate = "minBitrate";
// Capped at 18000 after the swap with minBitrate.
inline constexpr const char* kMaxBitrate = "maxBitrate";
// A changed width counts on update only when it and the height both lie between 1 and 1920.
inline constexpr const char* kVideoWidth = "videoWidth";
inline constexpr const char* kVideoHeight = "videoHeight";
inline constexpr const char* kAudioQuality = "audioQuality";
inline constexpr const char* kBackgroundImage = "backgroundImage";
inline constexpr const char* kBackgroundMD5 = "backgroundMD5";
inline constexpr const char* kBackgroundMute = "backgroundMute";
inline constexpr const char* kPushNeedEvent = "needEvent";
inline constexpr const char* kNeedBGMEvent = "needBGMEvent";
inline constexpr const char* kWatermarkLeft = "watermarkLeft";
inline constexpr const char* kWatermarkTop = "watermarkTop";
inline constexpr const char* kWatermarkWidth = "watermarkWidth";
inline constexpr const char* kPushDebug = "debug";
// Read after remoteMirror, so it wins when a page sends both.
inline constexpr const char* kMirror = "mirror";
inline constexpr const char* kRemoteMirror = "remoteMirror";
// A text, not a flag: "enable" or "disable"; other texts are ignored.
inline constexpr const char* kLocalMirror = "localMirror";

// Player configuration.
inline constexpr const char* kPlayUrl = "playUrl";
// Required by the player, unlike the pusher's mode: a configuration without it fails with code -3,
// on updates too.
inline constexpr const char* kPlayMode = "mode";
inline constexpr const char* kAutoPlay = "autoplay";
// Read after muteAudio, so it wins when both are present.
inline constexpr const char* kPlayMuted = "muted";
inline constexpr const char* kMuteAudio = "muteAudio";
inline constexpr const char* kMuteVideo = "muteVideo";
inline constexpr const char* kPlayOrientation = "orientation";
// "fillCrop" and "contain" lead to a render-mode call; other texts are only remembered.
inline constexpr const char* kObjectFit = "objectFit";
// Sending either cache bound makes the adapter pass both to the library, the absent one with its
// last value.
inline constexpr const char* kMinCache = "minCache";
inline constexpr const char* kMaxCache = "maxCache";
// Turns volume reports on at an interval of 300, or off with 0.
inline constexpr const char* kNeedAudioVolumeNotify = "needAudioVolumeNotify";
// Gates both event and status texts to the page; the adapters still react to the events themselves
// when it is off.
inline constexpr const char* kPlayNeedEvent = "needEvent";
inline constexpr const char* kPlayDebug = "debug";

// The whole set, pusher keys first, in the order above.
inline constexpr std::array<const char*, 42> kConfigurationKeys = {
    kPushUrl,         kPushMode,     kAutoPush,        kPushMuted,     kEnableCamera,
    kEnableMic,       kEnableAGC,    kEnableANS,       kBeauty,        kWhiteness,
    kPushOrientation, kAspect,       kMinBitrate,      kMaxBitrate,    kVideoWidth,
    kVideoHeight,     kAudioQuality, kBackgroundImage, kBackgroundMD5, kBackgroundMute,
    kPushNeedEvent,   kNeedBGMEvent, kWatermarkLeft,   kWatermarkTop,  kWatermarkWidth,
    kPushDebug,       kMirror,       kRemoteMirror,    kLocalMirror,   kPlayUrl,
    kPlayMode,        kAutoPlay,     kPlayMuted,       kMuteAudio,     kMuteVideo,
    kPlayOrientation, kObjectFit,    kMinCache,        kMaxCache,      kNeedAudioVolumeNotify,
    kPlayNeedEvent,   kPlayDebug};

// Texts given to the library's setConfig.
inline constexpr const char* kAutoAdjustCacheTime = "kAutoAdjustCacheTime";
// Sent along with the cache bounds, with the value 30.
inline constexpr const char* kConnectRetryCount = "kConnectRetryCount";
inline constexpr const char* kMaxAutoAdjustCacheTime = "kMaxAutoAdjustCacheTime";
inline constexpr const char* kMinAutoAdjustCacheTime = "kMinAutoAdjustCacheTime";
// Width and height are put into the configuration together, never one alone.
inline constexpr const char* kVideoEncWidth = "kVideoEncWidth";
inline constexpr const char* kVideoEncHeight = "kVideoEncHeight";
// Left out of the text while the bound is unset, as is the minimum.
inline constexpr const char* kMaxVideoBitrate = "kMaxVideoBitrate";
inline constexpr const char* kMinVideoBitrate = "kMinVideoBitrate";
inline constexpr const char* kEnableAgc = "kEnableAgc";
inline constexpr const char* kEnableAns = "kEnableAns";

// The camera named by the library's event 1024.
inline constexpr const char* kEventParam1 = "EVT_PARAM1";

// Device-list replies.
inline constexpr const char* kMicDeviceList = "mic_device_list";
// Falls back to an empty text when the library gives no name.
inline constexpr const char* kDeviceName = "name";
// The device's id as the library reports it; the pusher's switchCamera and switchMicrophone expect
// this same text back.
inline constexpr const char* kDevicePid = "pid";

// The player instance's commands.
inline constexpr std::array<std::string_view, 16> kPlayerCommands = {"initPlayer",
                                                                     "updatePlayer",
                                                                     "startPlay",
                                                                     "stopPlay",
                                                                     "pause",
                                                                     "resume",
                                                                     "setMute",
                                                                     "setRenderMode",
                                                                     "setRotation",
                                                                     "setRenderYMirror",
                                                                     "setOutputVideoFormat",
                                                                     "setEnableMessage",
                                                                     "isPlaying",
                                                                     "testPlay",
                                                                     "testFlvPlay",
                                                                     "getFps"};

}  // namespace liveplayer::keys
