// Where the SDK reaches the multi-process library's process manager. Until
// that library provides its manager, none is installed: run modes 1 and 2
// then create their players in process and say so in the log. Tests install
// a scripted manager.
#pragma once

class IRkProcessManager;

// Null while none is installed.
IRkProcessManager* rkProcessManager();
// For start-up and tests; null removes it.
void rkSetProcessManager(IRkProcessManager* manager);
