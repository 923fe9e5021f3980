// vorn_run --serve: many runs in one process, for the test harness. Under
// the sanitizers a process costs far more to start and end (the runtime
// registers the library's globals, LeakSanitizer scans them at exit) than a
// small network costs to run, and the tests start the driver hundreds of
// times.
//
// Each request on standard input is
//   OUT-PATH\n ERR-PATH\n COUNT\n ARG\n ... (COUNT arguments, one a line)
// and runs exactly as `vorn_run ARG...` would, with its standard output and
// error (descriptors 1 and 2) going to the two files, created or emptied.
// The answer, on the server's own standard output, is one line
//   status N
// with the exit status the separate run would have had. Between requests
// every process-wide setting a run can change goes back to how the server
// found it. At the end of the input the server exits 0, so LeakSanitizer
// checks all the runs together; a malformed request ends it with status 2.
#pragma once

namespace vorn_run {

using RunFunction = int (*)(int argc, char** argv);

// Serves the requests on standard input with `run` (vorn_run's main).
int serve(RunFunction run);

}  // namespace vorn_run
