// Starting the reporter program after a crash and waiting for it, with only
// what is safe inside a signal handler (a vfork-style clone, execve, poll,
// waitpid).
#pragma once

#include <cstddef>
#include <cstdint>

namespace HnBugReport::detail {

// The reporter's command line, as one text:
//   "bugreport /buginfo:EEEEEEEE:PPPPPPPP:BBBBBBBBBBBBBBBB:pid /extinfo:XXXXXXXXXXXXXXXX"
// with the take-over eventfd and the pidfd of the crashed process as 8
// upper-case hexadecimal digits, the block and extension-block addresses as
// 16, and the process id in decimal. Returns false when it does not fit.
bool formatReporterCommandLine(char* out, size_t capacity, int eventFd, int processFd, uint64_t blockAddress,
                               uint32_t processId, uint64_t extAddress);

struct LaunchResult {
  bool started;
  bool tookOver;  // the reporter signalled the event
};

// Starts `path` with the command line split at its spaces (the first word is
// argv[0]); the two descriptors are inherited. Waits without limit until the
// reporter signals `eventFd` or ends.
LaunchResult launchReporterAndWait(const char* path, char* commandLine, int eventFd);

}  // namespace HnBugReport::detail
