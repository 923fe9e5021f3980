// The server side of a test driver that runs many command lines in one
// process. Under the sanitizers a driver process costs far more to start
// and end (the runtime registers the program's globals, LeakSanitizer scans
// them at exit) than a small case costs to run, and the case scripts start
// their drivers hundreds of times.
//
// Each request on standard input is
//   OUT-PATH\n ERR-PATH\n COUNT\n ARG\n ... (COUNT arguments, one a line)
// and runs exactly as `PROGRAM ARG...` would, with its standard output and
// error (descriptors 1 and 2) going to the two files, created or emptied,
// and its standard input on /dev/null. The answer, on the server's own
// standard output, is one line
//   status N
// with the exit status the separate run would have had. Between requests
// the standard descriptors, the stdio streams' error flags and the
// floating-point environment go back to how the server found them; a
// program puts back its own process-wide settings in `run`. At the end of
// the input the server returns 0, so LeakSanitizer checks all the runs
// together at exit; a malformed request (a line of 128 KiB or more among
// them: no run could be given a longer argument), an input it cannot read or
// a file it cannot open returns 2 with the reason on the server's standard
// error.
#pragma once

namespace command_server {

// One command line as the program's main would take it (argv[0] included);
// returns its exit status.
using CommandLineMain = int (*)(int argc, char** argv);

// Serves the requests on standard input with `run`; `program` becomes each
// run's argv[0].
int serveCommandLines(const char* program, CommandLineMain run);

}  // namespace command_server
