// The host's listener for preload results, called on the download-proxy
// library's threads with the preload task's play id.
#pragma once

#include <cstdint>

class IRkPlayerPreloadListener {
 public:
  virtual ~IRkPlayerPreloadListener() = default;
  virtual void OnPrepareSuccess(int32_t playId) = 0;
  virtual void OnPrepareError(int32_t playId, int32_t kind, int32_t code, int32_t reserved) = 0;
  virtual void OnPrepareDownloadProgressUpdate(int32_t playId, int32_t word1, int32_t word2, int32_t word3,
                                               int32_t word4, int32_t word5, int32_t word6, int32_t reserved) = 0;
};
