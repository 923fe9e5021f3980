// The fake engine's control socket ($FAKE_WEB_ENGINE_CONTROL, a Unix stream
// socket): a test raises engine events through it. Each connection has an
// engine thread of its own that runs the connection's JSON lines in order
// and answers each with one JSON line once the host's callback has returned.
//
//   {"sink":N,"slot":S,"args":[...]}   slot S of object N's event sink; slot 9
//                                      takes "capacity" and answers "ids" and "count"
//   {"global":NAME,"args":[...]}       one of the five global callbacks
//   {"native":N,"url":U}               a page's native call from object N
//   {"gone":N}                         object N's render process is gone
//
// Answers are {"answer":...} (plus what the command reports) or {"error":TEXT}.
#pragma once

#include <string>

namespace fake_web_engine {

// Starts serving at `path` (an existing socket file is replaced); false with
// a line on standard error when it cannot.
bool startControl(const std::string& path);
// Stops serving and waits for the engine threads.
void stopControl();

// Runs one command line; its answer line (without the newline).
std::string runCommand(const std::string& line);

}  // namespace fake_web_engine
