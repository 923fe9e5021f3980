#include "base/rpc/RpcEntity.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>

#include "base/rpc/Base64.h"
#include "base/rpc/RpcLogger.h"
#include "platform/rpc/RpcClient.h"
#include "platform/rpc/RpcTypes.h"

namespace rpc {

namespace {
constexpr const char* kTag = "RpcEntity";
}

RpcEntity::RpcEntity() { logI(kTag, "RpcEntity()"); }

RpcEntity::~RpcEntity() {
  {
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    m_stop = true;
  }
  m_wakeCond.notify_all();
  if (m_watchdog.joinable()) m_watchdog.join();
}

uint32_t RpcEntity::nowMs() const { return static_cast<uint32_t>(m_clock->nowUs() / 1000); }

uint32_t RpcEntity::tickMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void RpcEntity::as_server() {
  logI(kTag, "as_server()");
  m_mode = 1;
  m_name = "__rpc_server";
}

void RpcEntity::as_client(const std::string& name, CallFunc callFunc) {
  logI(kTag, "as_client()");
  m_name = name;
  m_mode = 0;
  m_callFunc = callFunc;
  if (m_timeoutMs > 0 && !m_watchdog.joinable()) m_watchdog = std::thread(&RpcEntity::syncCallWatchdog, this);
}

std::string RpcEntity::dispatch(const char* data, uint32_t len) {
  if (m_mode != 1) return {};
  InputArchive ar(data, len);
  std::string name;
  try {
    ar(name);
    std::unique_ptr<std::string> reply = invokeHandler(name, data + ar.position(), len - ar.position());
    return base64_encode(reinterpret_cast<const unsigned char*>(reply->data()), reply->size());
  } catch (const std::exception& e) {
    // The transport answers the caller with a failed call; say here what went wrong.
    logFormatE(kTag, "dispatch func[%s] request unreadable: %s", name.c_str(), e.what());
    throw;
  }
}

std::unique_ptr<std::string> RpcEntity::invokeHandler(const std::string& name, const char* data, uint32_t len) {
  auto reply = std::make_unique<std::string>();
  auto it = m_handlers.find(name);
  if (it != m_handlers.end()) {
    it->second(*reply, data, len);
    return reply;
  }
  RpcResult<void> notBound;
  notBound.errCode = 1;
  notBound.errMsg = "function not bind: " + name;
  OutputArchive ar(*reply);
  writeReply(ar, notBound);
  logE(kTag, notBound.errMsg.c_str());
  return reply;
}

char* RpcEntity::callTransport(const std::string& name, const char* data, uint32_t len, int32_t& exceptionCode) {
  std::string cause;
  try {
    return m_callFunc(reinterpret_cast<const unsigned char*>(data), static_cast<int32_t>(len));
  } catch (const platform::rpc::RpcException& e) {
    exceptionCode = e.status();
    cause = e.detail();  // which endpoint, and why: a bare status says neither
  } catch (...) {
    exceptionCode = platform::rpc::kCallFailed;
  }
  reportException(m_name, name, exceptionCode, cause);
  return nullptr;
}

bool RpcEntity::sendRequest(const std::string& name, const std::string& request, bool sync,
                            std::atomic<uint64_t>& counter, int16_t& errCode, std::string& errMsg,
                            std::string& replyBytes) {
  if (!m_callFunc) {
    logE(kTag, "net_call m_callFunc is null.");
    errCode = -1;
    errMsg.clear();
    return false;
  }
  const std::string key = name + "_" + std::to_string(++counter);
  if (sync) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pendingCalls[key] = nowMs();
  }
  int32_t exceptionCode = 0;
  char* text;
  {
    // The watchdog only reports a late call; the transport must also not wait
    // past its time-out for a reply body that stalls. Asynchronous calls have
    // no time-out.
    platform::rpc::CallTimeoutScope bound(sync ? m_timeoutMs.load() : 0);
    text = callTransport(name, request.data(), static_cast<uint32_t>(request.size()), exceptionCode);
  }
  if (sync) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pendingCalls.erase(key);
  }
  if (!text || exceptionCode != 0 || text[0] == '\0') {
    std::free(text);
    logE(kTag, "net_call reply is empty.");
    errCode = exceptionCode != 0 ? static_cast<int16_t>(exceptionCode & 0xFFFF) : int16_t{-1};
    errMsg = "call error.";
    return false;
  }
  replyBytes = base64_decode(text);
  std::free(text);
  return true;
}

void RpcEntity::unreadableReply(const std::string& name, const ArchiveError& e, int16_t& errCode,
                                std::string& errMsg) {
  logFormatE(kTag, "net_call func[%s] reply unreadable: %s", name.c_str(), e.what());
  errCode = -1;
  errMsg = "call error.";
}

void RpcEntity::logCall(const std::string& name, bool success, uint32_t costMs) {
  if (name == "hi") return;  // keep-alive probes would drown the log
  logFormatI(kTag, "call func[%s], is_success=%d, cost %d ms", name.c_str(), success ? 1 : 0,
             static_cast<int>(costMs));
}

void RpcEntity::logCallAsync(const std::string& name) {
  logFormatI(kTag, "callAsync func[%s]", name.c_str());
}

void RpcEntity::reportException(const std::string& entityName, const std::string& funcOrKey, int32_t code,
                                const std::string& message) {
  if (RpcLogger* l = g_logger.load()) l->RPC_OnException(entityName, funcOrKey.c_str(), code, message);
}

size_t RpcEntity::pendingCalls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pendingCalls.size();
}

void RpcEntity::syncCallWatchdog() {
  while (!m_stop) {
    std::string expiredKey, text;
    int64_t roundUs;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Read under the lock that calls register under: a call can then never
      // look as if it started after this round's "now" (which, wrapped, would
      // read as a time-out of some fifty days).
      roundUs = m_clock->nowUs();
      const uint32_t now = static_cast<uint32_t>(roundUs / 1000);
      const int timeout = m_timeoutMs;
      for (const auto& [key, start] : m_pendingCalls) {
        if (static_cast<uint32_t>(now - start) > static_cast<uint32_t>(timeout)) {
          expiredKey = key;
          text = "sync call timeout, name=" + key;
          m_pendingCalls.clear();
          break;
        }
      }
    }
    if (!expiredKey.empty()) reportException(m_name, expiredKey, -500, text);
    // The next round is due one interval after the time this round looked at,
    // not after a second reading: time that passed during the scan (a clock
    // moved meanwhile) makes the next round come sooner, never later.
    const int64_t deadlineUs = roundUs + static_cast<int64_t>(m_watchdogIntervalMs) * 1000;
    std::unique_lock<std::mutex> wake(m_wakeMutex);
    while (!m_stop && !m_clock->waitUntil(m_wakeCond, wake, deadlineUs)) {
    }
  }
}

}  // namespace rpc
