// The worker's five ways to the client's message callback. Once the worker
// is in ERROR every report but detail infos is dropped; an error moves it
// there before the client hears of it. Player thread only.
#pragma once

#include <cstdint>
#include <string>

class IRkPlayerMessageCallback;

class RkPlayerReportSender {
 public:
  // `workerState` (the worker's state, read and set here) and `logTag`
  // belong to the worker and outlive the sender.
  RkPlayerReportSender(int32_t& workerState, const std::string& logTag)
      : m_workerState(workerState), m_logTag(logTag) {}

  void setMessageCallback(IRkPlayerMessageCallback* callback) { m_callback = callback; }
  IRkPlayerMessageCallback* messageCallback() const { return m_callback; }

  void sendASyncCallResult(int32_t callType, int64_t opaque, int32_t errorCode);
  void sendInfoLong0(int32_t infoType);
  void sendInfoLong1(int32_t infoType, int64_t param1);
  void sendInfoLong2(int32_t infoType, int64_t param1, int64_t param2);
  void sendInfoObject(int32_t infoType, void* object);
  void sendError(int32_t errorCode, int32_t mediaType);
  void sendDetailInfo(int32_t key, int64_t value1, int64_t value2);

 private:
  // True (after the "already in ERROR" line) when the report must be dropped.
  bool droppedInError(const char* sender) const;

  int32_t& m_workerState;
  const std::string& m_logTag;
  IRkPlayerMessageCallback* m_callback = nullptr;
};
