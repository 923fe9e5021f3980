// The command-line server's test peer: `command_server_echo --serve` serves
// runs that write their arguments to standard output, one a line, and end
// with their count as the status.
#include <cstdio>
#include <cstring>

#include "tools/command_server/CommandLineServer.h"

namespace {

int echo(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) std::printf("%s\n", argv[i]);
  return argc - 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--serve") == 0) {
    return command_server::serveCommandLines("command_server_echo", echo);
  }
  std::fprintf(stderr, "usage: command_server_echo --serve\n");
  return 2;
}
