// The one subtitle compositor of a player: subtitle threads push decoded
// subtitles into it, it follows the play position and hands finished RGBA
// frames to the player.
#pragma once

#include <cstdint>
#include <memory>

#include "media/core/utils/RkMessageQueue.h"

class RkSubtitle;
struct RkFrame;
struct RkSubtitleRenderParams;

class IRkSubtitleRenderManager {
 public:
  // Told of every new play position, on the manager's worker, before the
  // manager evaluates it; the subtitle threads use it to detect seeks.
  class IEventCallback {
   public:
    virtual ~IEventCallback() = default;
    virtual void OnPlayPositionUpdate(int64_t positionMs) = 0;
  };

  // The message parameter of a push: owns the subtitle until the worker takes
  // it, so a push dropped unhandled frees its subtitle.
  class SubtitleWrapper : public IRkMessageParamsObject {
   public:
    explicit SubtitleWrapper(std::unique_ptr<RkSubtitle> subtitle);
    ~SubtitleWrapper() override;
    std::unique_ptr<RkSubtitle> subtitle;
  };

  virtual ~IRkSubtitleRenderManager() = default;
  virtual void addEventCallback(IEventCallback* callback) = 0;
  virtual void removeEventCallback(IEventCallback* callback) = 0;
  virtual int setInterruptCallback(void* callback) = 0;
  // Hands the subtitle over; its display times are absolute play times in ms.
  virtual int pushSubtitle(int trackId, std::unique_ptr<RkSubtitle> subtitle, bool sync) = 0;
  virtual int flush() = 0;
  virtual int flush(int trackId, bool release) = 0;
  virtual int start() = 0;
  virtual int pause() = 0;
  virtual int stop() = 0;
  virtual int setSubtitleRenderTarget(void* target) = 0;
  virtual int setRenderParams(const RkSubtitleRenderParams& params) = 0;
  virtual int setSubtitleGravity(int gravity) = 0;
  // 0 with *out a new frame (the caller's), or an error code with *out null.
  virtual int getSubtitleSnapshot(RkFrame** out, int format, int width, int height) = 0;
  virtual int selectTrackAsync(int trackId) = 0;
  virtual int deselectTrackAsync(int trackId) = 0;
};
