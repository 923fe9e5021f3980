// drav_run's --dump-passes: every registered graph pass is wrapped so that,
// after it ran and succeeded, its name and the model's operator list (title
// and description as the debug dump writes them, operand indices and layout
// triples) go to the given stream.
#pragma once

#include <cstdio>

namespace drav::testing {

// Wraps the passes registered now; call after the device set-up.
void InstallPassDump(std::FILE* out);

}  // namespace drav::testing
