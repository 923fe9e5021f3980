// Starting a program that lives on its own, as a shell's "open" of a program
// does: the caller hands over an argument array (never a command text that a
// shell would split or interpret) and does not wait for the program, which
// belongs to no process of the caller once started (a session of its own,
// adopted by the system), so it neither waits on the caller nor stays behind
// as the caller's unreaped child.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::process {

struct StartResult {
  bool started = false;
  // Why it did not start: an errno value (ENOENT, EACCES, ENOEXEC, ...).
  int error = 0;
  // The started program's process id.
  pid_t pid = -1;
};

// Starts `program` with `arguments` as its argv[1...] (argv[0] is `program`),
// each one argument whatever it holds. `program` is a path with a '/'
// (absolute, or relative to the current folder): a bare name is refused with
// EINVAL rather than searched for. Standard input is /dev/null; standard
// output and error, the environment and the current folder are the caller's;
// no other descriptor is passed on, and signals start with their default
// handling. Returns once the program has been executed (or failed to be),
// never waiting for it to end.
StartResult startDetached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace platform::process
