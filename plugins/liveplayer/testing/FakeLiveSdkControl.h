// The control face of the fake live-streaming library (tools/fake_live_sdk),
// which tests and the test host reach with dlsym on the loaded fake.
//
// Every call the plug-in makes into the fake is one JSON line appended to
// the file named by FAKE_LIVE_SDK_LOG (or by the "log" command):
//   {"seq":N,"call":"setMute","obj":"player1","args":[true],"sdkThread":false}
// Entries have no "obj" except destroy; create entries carry "result" (the
// new object's name, "player1", "pusher1", ...); listeners are logged as true
// (set) or null; "sdkThread" is true on the fake's own threads. Loading the
// library writes {"call":"load"}.
//
// Commands (a JSON object with "op"), answered with a JSON object that has
// "ok" (and "error" when false):
//   {"op":"log","path":P}                      calls go to P from now on
//   {"op":"playing","value":true|false|null}   isPlaying's answer (null: started and not stopped)
//   {"op":"pushing","value":true|false|null}   isPushing's answer, likewise
//   {"op":"cameras","list":[{"name":N,"id":I},...]|null}   cameraDevices (null: no list); names
//   {"op":"microphones","list":...}                        and ids may be null
//   {"op":"objects"}                           {"ok":true,"objects":["player1",...]} (alive)
//   {"op":"raise","target":"player"|"pusher","object":NAME (default: the newest alive),
//    "threads":T,"repeat":R,"pauseAfter":K,
//    "event":{"id":E,"msg":S|null},"status":{"msg":S|null},"volume":{"value":V},
//    "frames":{"file":F,"width":W,"height":H,"length":L,"format":X}}
//       starts T threads of the fake; each delivers, R times, the event, the status text, the
//       volume and the next I420 frame of F (W x H; L bytes, default W*H*3/2) that are given,
//       to the listeners set at that moment. With "pauseAfter" each thread waits after K rounds
//       until "openGate". The answer comes at once: {"ok":true,"object":NAME}.
//   {"op":"waitGate"}   blocks until every thread of the last gated raise waits or has ended
//   {"op":"openGate"}   lets them go on
//   {"op":"join"}       blocks until every raised thread has ended
#pragma once

extern "C" {
// Copies the answer (NUL-terminated, cut to fit) into `reply`; returns the
// answer's full length.
using FakeLiveSdkControlFn = int (*)(const char* command, char* reply, int replySize);
}

namespace liveplayer::testing {

inline constexpr const char* kFakeLiveSdkControlName = "fakeLiveSdkControl";
inline constexpr const char* kFakeLiveSdkLogVariable = "FAKE_LIVE_SDK_LOG";

}  // namespace liveplayer::testing
