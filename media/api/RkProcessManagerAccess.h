// Where the SDK reaches the multi-process library's process manager. In run
// modes 1 and 2 the shared library reaches the library's own manager unless
// another one is installed; in run mode 0 none is needed and none is made.
// Tests install a scripted manager (the static form of this library, which
// only tests link, has no other).
#pragma once

class IRkProcessManager;

// The installed manager, else in run modes 1 and 2 the default one; null
// when there is none.
IRkProcessManager* rkProcessManager();
// For start-up and tests; null removes it.
void rkSetProcessManager(IRkProcessManager* manager);

// The manager used when none is installed: the multi-process library's one
// instance in the shared library, null in the static form.
IRkProcessManager* rkDefaultProcessManager();
