// The command-line server's test peer: `command_server_echo --serve` serves
// runs that write their arguments to standard output, one a line, and end
// with their count as the status.
#include <cstdio>
#include <cstring>
#include <string>

#include "support/StandardOutput.h"
#include "tools/command_server/CommandLineServer.h"

namespace {

constexpr const char* kUsage =
    "usage: command_server_echo --serve\n"
    "Serves runs, one a request on standard input, that write their arguments to\n"
    "standard output, one a line, and end with their count as the status.\n";

int echo(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) std::printf("%s\n", argv[i]);
  return argc - 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    std::string reason;
    if (support::flushStandardOutput(reason)) return 0;
    std::fprintf(stderr, "command_server_echo: cannot write the usage to standard output: %s\n", reason.c_str());
    return 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "--serve") == 0) {
    return command_server::serveCommandLines("command_server_echo", echo);
  }
  std::fputs(kUsage, stderr);
  return 2;
}
