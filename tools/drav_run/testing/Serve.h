// drav_run --serve: many runs in one process. A sanitized drav_run spends
// most of a short run starting and exiting, so the case scripts send their
// command lines to one server instead of starting a process per run.
//
// Each request on standard input is a line with the path for the run's
// standard output, one with the path for its standard error, one with the
// argument count, then one argument per line (arguments never hold a
// newline). The run's fd 1 and 2 go to the two files (created or
// truncated) and the reply is one line with its exit status on the
// server's own standard output. At the end of the input the server exits 0,
// so a leak in any run is reported at that exit.
//
// What a run leaves in the process is put back after it (see Serve.cpp),
// except the framework's process-wide worker pool: its workers keep the
// floating-point modes of the run that started them, so runs on more than
// one thread are for a process of their own.
#pragma once

namespace drav_run {

// One drav_run command line (argv[0] included); returns its exit status.
using CommandLine = int (*)(int argc, char** argv);

// Serves requests until the end of standard input: 0, or 2 on a malformed
// request or a file that cannot be opened (the reason on standard error).
int Serve(CommandLine runOne);

}  // namespace drav_run
