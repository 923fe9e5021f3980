// The viewer page's run: page_host.js (beside this library) under the real
// node loads the page through the viewer's scheme handler and runs its
// scripts. Three sockets join it to the runtime:
//   fd 3  the add-on's calls of the viewer's exports (the host shim's
//         forwarding mode); a thread calls the running viewer's real
//         exports with them, in order;
//   fd 4  the page's requests (resource fetches, page commands, native
//         calls, records), answered line by line;
//   fd 5  what the runtime does to the page (ExecuteJavaScript, a user's
//         click, unload).
//   FAKE_WEB_RUNTIME_PRELOAD  node's LD_PRELOAD (the shim, after any
//                             sanitizer run-times); unset: no page run
//   FAKE_WEB_RUNTIME_NODE     the node program (default: node on PATH)
#pragma once

#include <string>

#include <json/json.h>

namespace fake_web_runtime {

class Manager;

// True when page runs are set up (FAKE_WEB_RUNTIME_PRELOAD and _DIR).
bool PageRunWanted();
// Loads `address` as the view's page; a page already shown is unloaded first.
void StartPageRun(Manager& manager, const std::string& address);
// One event line to the page shown; dropped when there is none.
void SendToPage(const Json::Value& event);
// Unloads the page and waits for its end (its process and the calls it made).
void StopPageRun();

}  // namespace fake_web_runtime
