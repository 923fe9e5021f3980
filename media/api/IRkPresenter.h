// The host's handle on a player's video output. The player owns it.
#pragma once

class IRkPresenter {
 public:
  virtual ~IRkPresenter() = default;
  // Lays the picture out again after the window changed size.
  virtual void Resize() = 0;
  // Paints the last picture again; false when nothing could be painted.
  virtual bool RePaint() = 0;
};
