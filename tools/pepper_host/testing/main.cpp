// pepper_host: a runtime for one Pepper plug-in, driven by JSON lines on
// standard input, answering with JSON lines on standard output. The test
// host of the live-stream plug-in. Its 3D contexts are GLES2 contexts on
// Mesa's surfaceless EGL platform, each drawing into a pbuffer: no display
// and no GPU are needed. A swap reads the picture back and completes
// through the main-thread queue ("run").
//
// Commands ({"cmd": ...}); each ends with {"event":"done","cmd":...}:
//   load      {"path":P,"withhold":[interface names]}  loads P and runs PPP_InitializeModule
//             -> {"event":"load","result":R}
//   interface {"name":N}           -> {"event":"interface","name":N,"present":B} (PPP_GetInterface)
//   create    {"instance":H,"attrs":[[name,value],...]}  (null for a null text; H defaults to
//             the next free handle) -> {"event":"create","instance":H,"result":B}
//   view      {"instance":H,"width":W,"height":H}  a change of view
//   message   {"instance":H,"value":V}             V reaches the instance's message handler
//   run                           runs the main-thread queue -> {"event":"run","tasks":N,"pending":M}
//   hold, release                 while held, "run" runs nothing
//   destroy   {"instance":H};  shutdown (PPP_ShutdownModule)
//   sdk       {"control":C}       C to the fake live SDK beside the plug-in -> {"event":"sdk","reply":R}
//   mapped    {"name":N}          mapped files ending in N -> {"event":"mapped","paths":[...]}
//   vars                          -> {"event":"vars","live":N}, runtime variables alive
//   tick      {"ms":N}            moves the runtime's time on (it starts at 0 and moves only so)
//                                 -> {"event":"tick","now":ms}
//   picture   {"instance":H}      -> {"event":"picture","contexts":made,"bound":B,"context":R,
//                                 "width":W,"height":H,"swaps":N} of the context the element shows
//   png       {"instance":H,"path":P}  writes the element's last picture, top row first
//                                 -> {"event":"png","width":W,"height":H,"swaps":N}
//   lose      {"instance":H}      loses the element's context and tells the plug-in
//                                 -> {"event":"lose","told":B}
//   quit                          ends the host (so does the end of the input)
// What the plug-in does, from any thread:
//   {"event":"message","instance":H,"via":"PPB_Messaging;1.2","value":V}
//   {"event":"console","instance":H,"level":L,"value":V}
// A command that cannot run gives {"event":"error","message":...}.
#include <json/json.h>

#include <iostream>
#include <string>

#include "tools/pepper_host/testing/HostSession.h"
#include "tools/pepper_host/testing/JsonLineOutput.h"

int main() {
  pepper_host::JsonLineOutput out;
  pepper_host::HostSession session(out);
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    Json::Value command;
    std::string errors;
    if (!reader->parse(line.data(), line.data() + line.size(), &command, &errors)) {
      Json::Value bad(Json::objectValue);
      bad["event"] = "error";
      bad["message"] = "not JSON: " + errors;
      out.write(bad);
      continue;
    }
    if (!session.handle(command)) break;
  }
  return 0;
}
