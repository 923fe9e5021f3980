// The built-in test streams of the "testPlay" commands, as settings: the
// environment variables VANTEL_LIVE_TEST_PLAY_URL (an FLV stream the player
// plays) and VANTEL_LIVE_TEST_PUSH_URL (where the pusher pushes, with any
// signed access parameters the service wants), each with a default.
#pragma once

#include <string>

namespace liveplayer {

inline constexpr const char* kTestPlayUrlVariable = "VANTEL_LIVE_TEST_PLAY_URL";
inline constexpr const char* kTestPushUrlVariable = "VANTEL_LIVE_TEST_PUSH_URL";
inline constexpr const char* kDefaultTestPlayUrl = "http://play.pelora.hollund.com/live/test.flv";
inline constexpr const char* kDefaultTestPushUrl = "rtmp://push.pelora.hollund.com/live/test";

// {"playUrl":"<url>", "mode":1,"autoplay":true}, formatted in 4,096 bytes.
std::string testPlayConfig();
// {"pushUrl":"<url>","mode":1,"autopush":true}.
std::string testPushConfig();

}  // namespace liveplayer
