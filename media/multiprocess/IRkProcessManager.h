// The process-wide manager of the player host: it starts the host (a child
// program or a service thread of this process), makes remote players there
// and forwards this process's log settings to it.
#pragma once

#include <cstdint>
#include <memory>

#include "media/multiprocess/RkMultiProcessExport.h"

class IRkProcessManagerListener;
class IRkWindowsPlayer;

// Launch modes.
enum : int32_t {
  RK_PROCESS_LAUNCH_CHILD = 0,           // the player host program as a child process
  RK_PROCESS_LAUNCH_SERVICE_THREAD = 1,  // the library's service on a thread of this process
};

// The start request; the manager copies it. Null texts read as empty.
struct RkProcessStartParams {
  int32_t launchMode = RK_PROCESS_LAUNCH_CHILD;
  const char16_t* hostPath1 = nullptr;  // host program path tried second
  const char16_t* hostPath2 = nullptr;  // host program path tried first
  const char16_t* logDir = nullptr;
  const char16_t* logZip = nullptr;
  const char16_t* version = nullptr;
  const char16_t* product = nullptr;
};

class IRkProcessManager {
 public:
  // The one manager of the process (defined by the multi-process library).
  RK_MULTIPROCESS_EXPORT static IRkProcessManager* GetInstance();

  // True from the host's connection to the manager's pipe until it is gone.
  virtual bool IsProcessLaunched() = 0;
  // Copies the request, launches on the manager's own scheduler; 0 at once.
  virtual int32_t StartProcess(const RkProcessStartParams* params) = 0;
  // A proxy that forwards every player operation to the host, or null. The
  // manager keeps the listener and tells it when the host goes away.
  virtual IRkWindowsPlayer* CreatePlayer(std::shared_ptr<IRkProcessManagerListener> listener) = 0;
  // Deletes the proxy and has the host destroy the player with that id;
  // 11000012 for a null proxy, 11090102 for an unknown id.
  virtual int32_t DestroyPlayer(int32_t playerId, IRkWindowsPlayer* player) = 0;
  // Tells the host whether this process has no log callback installed.
  virtual void SendLogCallbackState() = 0;
  // Sends this process's log output level, on the core's scale, to the host.
  virtual void SetLogLevel() = 0;

 protected:
  virtual ~IRkProcessManager() = default;
};
