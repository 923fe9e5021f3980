// The calling thread's return addresses, where Windows code walks its stack
// frames. Shared by every caller that records a stack (the crash reporter's
// release monitor, the NN framework's check report and status objects).
#pragma once

namespace platform::stacktrace {

// Fills `frames` with up to `capacity` return addresses of the calling
// thread, innermost first: frames[0] lies in the function that called this
// one, unless `skip` drops that many of the innermost frames first (1: start
// at its caller). Returns the number stored (0 for a capacity or skip below 0).
int captureReturnAddresses(void** frames, int capacity, int skip);

}  // namespace platform::stacktrace
