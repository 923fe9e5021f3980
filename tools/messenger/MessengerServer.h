// The messenger's own interface as the stand-in serves it: "hi" answered with
// the greeting, "onConnect" recorded, the player host's calls printed with
// their arguments, one line each ("received NAME(args) from pid P",
// HostCalls.h), every other name unknown. Every request is printed with the
// caller's process id.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace messenger {

struct ServerOptions {
  std::string greeting = "hello";
  int stallHiAfter = -1;  // answer this many "hi" at once, then wait stallMs before each
  int stallMs = 0;
  // The line of a served host call whose text starts with `hold` is printed
  // only once a call whose text starts with `holdUntil` was printed (or when
  // serving stops): a test meets, every run, the order in which the host's
  // events overtake each other now and then. Only the printing waits; every
  // call is answered at once.
  std::string hold;
  std::string holdUntil;
};

// Serves "vantel_<own pid>". False (after printing why) when that fails.
bool startServer(const ServerOptions& options);
void stopServer();

// The ("onConnect" name, endpoint) pair once it arrived; waits up to `ms`.
std::optional<std::pair<std::string, std::string>> waitOnConnect(int ms);

// Whether a host call received so far (its printed text) holds `text`;
// waits up to `ms` for one.
bool waitForReceived(const std::string& text, int ms);

// Prints a line on standard output; safe from any thread.
void say(const std::string& line);

}  // namespace messenger
