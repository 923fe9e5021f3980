// The child side of the multi-process library as a program sees it: the
// process service that serves the manager pipe and forwards log lines to the
// host.
#pragma once

#include <cstdint>

#include "media/multiprocess/RkMultiProcessExport.h"

class IRkProcessService {
 public:
  // The one service of the process, made on first use and kept until the
  // process ends.
  RK_MULTIPROCESS_EXPORT static IRkProcessService* GetInstance();

  virtual ~IRkProcessService() = default;
  // Sends one log line (level on the core's scale) to the host and waits for
  // its reply; dropped while no manager pipe is connected.
  virtual void SendLogMessage(int32_t coreLevel, const char* tag, const char* text) = 0;
  // Serves the manager pipe until it fails: 1 after a normal end, otherwise
  // the channel's set-up error (2: the host's pipe is not there), or -1 when
  // no channel could be made. Blocks the calling thread.
  virtual int Run() = 0;
};
