// Told when the refresh rate of the screen that shows the video changes.
#pragma once

class IRkScreenRefreshRateManagerCallback {
 public:
  virtual ~IRkScreenRefreshRateManagerCallback() = default;
  virtual void onScreenRefreshRateChanged(float refreshRate) = 0;
};
