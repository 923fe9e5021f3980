// A host's resource listener that records every call it gets (one line per
// call: operation and arguments) and answers with scripted values; its
// PollingData runs a test's action on the data request it is handed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "media/api/IRkAssetResourceLoaderDataRequest.h"
#include "media/api/IRkAssetResourceLoaderListener.h"
#include "support/TextConv.h"

namespace rk_lorvex::testing {

// Each callback first appends its line to calls, then returns a field that the test set
// beforehand; the four callbacks with an int32_t result share answer. Nothing here is locked, so a
// test must not read or change these fields while a callback may be running on another thread.
class RecordingLoaderListener final : public IRkAssetResourceLoaderListener {
 public:
  int32_t OnStartTask(int32_t taskId) override {
    record("OnStartTask(" + std::to_string(taskId) + ")");
    return answer;
  }
  int32_t OnStartRequest(int32_t taskId, int32_t word, int64_t startOffset, int64_t endOffset) override {
    record("OnStartRequest(" + std::to_string(taskId) + "," + std::to_string(word) + "," + std::to_string(startOffset) +
           "," + std::to_string(endOffset) + ")");
    return answer;
  }
  int32_t OnCloseRequest(int32_t taskId, int32_t word, int32_t word2) override {
    record("OnCloseRequest(" + std::to_string(taskId) + "," + std::to_string(word) + "," + std::to_string(word2) + ")");
    return answer;
  }
  int64_t GetFileSize(int32_t taskId, int32_t word) override {
    record("GetFileSize(" + std::to_string(taskId) + "," + std::to_string(word) + ")");
    return fileSize;
  }
  const char16_t* GetContentType(int32_t word, const char16_t* url) override {
    record("GetContentType(" + std::to_string(word) + "," + text(url) + ")");
    // The pointer is handed out as it is, so text set by a test must stay alive as long as the
    // caller uses it.
    return contentType;
  }
  const char16_t* GetContentText(int32_t word, const char16_t* url) override {
    record("GetContentText(" + std::to_string(word) + "," + text(url) + ")");
    return contentText;
  }
  int32_t PollingData(int32_t taskId, int32_t word, IRkAssetResourceLoaderDataRequest* request) override {
    record("PollingData(" + std::to_string(taskId) + "," + std::to_string(word) + ")");
    // Stored before the action runs, so the action already finds this request at the end of the
    // list. Only the raw pointer is kept, with no reference taken here.
    requests.push_back(request);
    // Runs on the calling thread before the return, so the action can still change answer for this
    // same call.
    if (onPolling) onPolling(request);
    return answer;
  }

  int32_t answer = 0;
  int64_t fileSize = 0;
  const char16_t* contentType = u"video/mp4";
  const char16_t* contentText = u"text";
  std::function<void(IRkAssetResourceLoaderDataRequest*)> onPolling;

  std::vector<std::string> calls;
  std::vector<IRkAssetResourceLoaderDataRequest*> requests;  // as handed to PollingData

 private:
  // Null reads "<null>", which keeps it apart from an empty string.
  static std::string text(const char16_t* value) { return value ? support::utf16ToUtf8(value) : "<null>"; }
  void record(std::string call) { calls.push_back(std::move(call)); }
};

}  // namespace rk_lorvex::testing
