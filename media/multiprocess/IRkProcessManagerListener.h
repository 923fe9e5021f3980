// What the owner of a remote player hears from the process manager: the
// player host went away. The manager keeps the listener through a shared
// pointer for as long as it may call it.
#pragma once

class IRkProcessManagerListener {
 public:
  IRkProcessManagerListener() = default;
  IRkProcessManagerListener(const IRkProcessManagerListener&) = delete;
  IRkProcessManagerListener& operator=(const IRkProcessManagerListener&) = delete;
  virtual ~IRkProcessManagerListener() = default;
  // The player host process or its pipe is gone; runs on the manager's thread.
  virtual void OnSubprocessExited() = 0;
};
