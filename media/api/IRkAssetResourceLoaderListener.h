// Implemented by a host that serves an asset's bytes itself: the SDK's
// resource loader forwards the download-proxy library's questions about a
// task (its start, the request ranges, the file size, content type and text,
// and the data) to it and returns its answers. Called on the library's
// threads, one call at a time per loader. The words beyond the task id are
// the library's own: the loader passes them on unchanged.
#pragma once

#include <cstdint>

class IRkAssetResourceLoaderDataRequest;

class IRkAssetResourceLoaderListener {
 public:
  virtual ~IRkAssetResourceLoaderListener() = default;
  virtual int32_t OnStartTask(int32_t taskId) = 0;
  virtual int32_t OnStartRequest(int32_t taskId, int32_t word, int64_t startOffset, int64_t endOffset) = 0;
  virtual int32_t OnCloseRequest(int32_t taskId, int32_t word, int32_t word2) = 0;
  virtual int64_t GetFileSize(int32_t taskId, int32_t word) = 0;
  // A MIME type for the resource at `url`.
  virtual const char16_t* GetContentType(int32_t word, const char16_t* url) = 0;
  virtual const char16_t* GetContentText(int32_t word, const char16_t* url) = 0;
  // Answers the data request inside the call; it is not valid afterwards.
  virtual int32_t PollingData(int32_t taskId, int32_t word, IRkAssetResourceLoaderDataRequest* request) = 0;
};
