// The viewer's run after start-up: loads the web runtime from the configured
// folder, takes its browsing service, and runs the viewer until it ends.
#pragma once

#include "apps/docviewer/office_view/startup/ViewerStartup.h"

namespace docviewer {

// 0 after a normal end, 3 after an end for a lost messenger (the same ordered
// end), -1 when the web runtime or its service cannot be had.
int OfficeViewMain(const StartupState& state);

// Per-monitor DPI awareness, once per process; a failure is reported as
// IDKey 1685/26 and the viewer goes on without it.
void SetDpiAwareness();

// The batch-mode crash handler: a crash writes the dump
// <program folder>/VantelPagrin.exe<pid>-core.dmp (BatchCrashDump.cpp).
void InstallBatchDumpWriter();

}  // namespace docviewer
