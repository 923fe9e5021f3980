// A whole file's bytes for a test to compare. One read into a string of the
// file's size: building the string through a stream iterator costs a call per
// byte, which in tests built without optimisation and with the sanitizers
// comes to seconds for the few megabytes of a clip's raw frames.
#pragma once

#include <string>

namespace vantel::testing {

// The bytes of `path`; empty when it cannot be read.
std::string readFileBytes(const std::string& path);

}  // namespace vantel::testing
