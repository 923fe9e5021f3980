// The viewer page's run under the real node (page_host.js beside this
// library), started when the viewer page is served. The add-on's calls of
// the viewer's exports come back over a socket the node process inherits
// (the host shim's forwarding mode); a page thread calls the running
// viewer's real exports with them, in order.
//   FAKE_WEB_RUNTIME_PRELOAD  node's LD_PRELOAD (the shim, after any
//                             sanitizer run-times); unset: no page run
//   FAKE_WEB_RUNTIME_NODE     the node program (default: node on PATH)
#pragma once

#include <string>

namespace fake_web_runtime {

void StartPageRun(const std::string& address);
// Waits for the page's end (its process and the calls it forwarded).
void StopPageRun();

}  // namespace fake_web_runtime
