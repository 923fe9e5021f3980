/*
 * Routes the info, warning and error callbacks through the static write, which main also calls
 * before any logger object exists. An RPC exception is logged first and then passed to
 * DemoIpc::onDisconnected, which closes the process log and exits, so RPC_OnException does not
 * return to its caller.
 */
#include "tools/subproc_demo/StderrRpcLogger.h"

#include <unistd.h>

#include <cstdio>

#include "base/processlog/ProcessLog.h"
#include "tools/subproc_demo/DemoIpc.h"

// Any level but 'E' (4) or 'W' (3) is recorded as 2, while stderr shows the letter as given.
void StderrRpcLogger::write(char level, const char* tag, const char* text, const char* function) {
  // No arguments: the text is written unchanged, "%" included.
  writeProcessLog(level == 'E' ? 4 : level == 'W' ? 3 : 2, __FILE__, __LINE__, function, tag, text);
  // One fprintf per line: stdio locks the stream, so lines of threads never mix.
  std::fprintf(stderr, "subproc_demo[%d] %c %s: %s\n", static_cast<int>(::getpid()), level, tag, text);
}

void StderrRpcLogger::RPC_LogReserved(const char*, const char*) {}
void StderrRpcLogger::RPC_LogI(const char* tag, const char* text) { write('I', tag, text, "RPC_LogI"); }
void StderrRpcLogger::RPC_LogW(const char* tag, const char* text) { write('W', tag, text, "RPC_LogW"); }
void StderrRpcLogger::RPC_LogE(const char* tag, const char* text) { write('E', tag, text, "RPC_LogE"); }

void StderrRpcLogger::RPC_OnException(const std::string& /*entityName*/, const char* funcOrKey, int32_t code,
                                      const std::string& message) {
  // A longer message is cut to 511 characters plus the terminator.
  char text[512];
  std::snprintf(text, sizeof text, "OnException errCode=%d, funcName=%s, errMsg = %s", code, funcOrKey,
                message.c_str());
  write('E', DemoIpc::kTag, text, "RPC_OnException");
  DemoIpc::instance()->onDisconnected();
}
