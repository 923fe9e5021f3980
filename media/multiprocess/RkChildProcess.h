// Starting the player child program and learning how it ended: the child
// gets a pipe as its standard error (standard input and output are
// /dev/null), and the reader of that pipe keeps what the child wrote there
// until it exits.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/UniqueFd.h"

struct RkSpawnedChild {
  int error = 0;  // 0, or the errno of the failed start
  pid_t pid = -1;
  support::UniqueFd errorOut;  // read end of the child's standard error; invalid without a pipe
  int pipeError = 0;           // the errno when no pipe could be made (the child still starts)
};

// Starts argv[0] with `argv` and this process's environment.
RkSpawnedChild SpawnChild(const std::vector<std::string>& argv);

// The most of the child's standard error that is kept: its last bytes.
inline constexpr size_t kRkChildErrorTextMax = 102399;

// Reads `fd` until every writer has closed it, keeping the last
// kRkChildErrorTextMax bytes of all that came, across reads.
std::string ReadChildErrorText(int fd);

// Waits for the child and returns its exit code; a child ended by signal N
// gives 128 + N.
int WaitForChildExit(pid_t pid);
