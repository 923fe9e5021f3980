// The user id that the messenger sends with "setUin", kept for crash reports:
// the player host's side of the crash reporter, beside it so that the log
// library needs no product library.
#pragma once

#include <cstdint>

// Stores the user id (the RPC operation "setUin").
void setUinHandler(uint32_t uin);
// The stored user id; 0 until one arrives.
uint32_t storedUin();
// Installed as the crash reporter's pre-report hook, to put the stored user
// id into the report.
void preBugReportHook();
