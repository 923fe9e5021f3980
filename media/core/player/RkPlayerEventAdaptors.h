// The stage callbacks of one core player: an object per interface that turns
// a stage's report into a message for the player thread, writes a runtime
// value on the reporting thread, or answers from the player's own state. The
// core player owns them and hands them to its worker.
#pragma once

#include <memory>

#include "media/core/player/RkPlayerStageCallbacks.h"

class RkPlayerAPI;

class RkPlayerEventAdaptors {
 public:
  // `player` (not owned) outlives the adaptors; with null every operation
  // does nothing and answers 0, false or -1.
  explicit RkPlayerEventAdaptors(RkPlayerAPI* player);
  ~RkPlayerEventAdaptors();
  RkPlayerEventAdaptors(const RkPlayerEventAdaptors&) = delete;
  RkPlayerEventAdaptors& operator=(const RkPlayerEventAdaptors&) = delete;

  // Every adaptor; the runtime parameters are the caller's to fill in.
  RkPlayerStageCallbacks callbacks() const;

 private:
  struct Adaptors;
  std::unique_ptr<Adaptors> m_adaptors;
};
