// Creates the demuxer thread that fits a subtitle source and posts the
// worker's commands to it.
#pragma once

#include <memory>
#include <string>

#include "media/core/subtitle/IRkSubtitleDemuxerThreadAPI.h"

class IRkMessageParamsObject;
class RkSubtitleDemuxerThreadBase;

class RkSubtitleDemuxerThreadAPI : public IRkSubtitleDemuxerThreadAPI {
 public:
  // Source type 1 (external file or URL) gets an FFmpeg demuxer thread, any
  // other a pass-through thread.
  RkSubtitleDemuxerThreadAPI(int sourceType, int32_t playerId, int32_t trackIndex);
  ~RkSubtitleDemuxerThreadAPI() override;

  int PrepareAsync(const std::string& url, const HttpHeaders& headers, RkDemuxerPacketQueue* sink,
                   IDemuxerCallback* callback, IRkDemuxerInterruptCallback* interruptCallback) override;
  int StartAsync() override;
  void PauseAsync() override;
  void SeekAsync(int64_t positionUs) override;
  void SetLoopbackAsync(bool loop, int64_t startUs, int64_t endUs) override;
  void Stop() override;

 private:
  int post(int32_t type, bool sync, int64_t l1 = 0, int64_t l2 = 0, bool b = false,
           IRkMessageParamsObject* params = nullptr);

  std::unique_ptr<RkSubtitleDemuxerThreadBase> m_thread;
  std::string m_tag;
};
