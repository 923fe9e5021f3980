// Lets a renderer call that blocks (waiting for room in a device buffer, say)
// learn that its owner wants it to give up.
#pragma once

class IRkRendererInterruptCallback {
 public:
  virtual ~IRkRendererInterruptCallback() = default;
  virtual bool isInterrupted() = 0;
};
