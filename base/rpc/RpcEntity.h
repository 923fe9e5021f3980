// One end of the named-call protocol. The server entity maps operation names to
// handlers and turns each incoming request into a reply text; the client entity
// calls operations of the other side, synchronously or, in order, on its one
// sender thread, through one transport function. A watchdog reports synchronous
// calls that take longer than the time-out (it only reports; the call goes on
// waiting).
//
// Entities of a program live until the process ends. An entity may be destroyed
// (tests): that waits for its asynchronous call in progress and drops the calls
// still queued.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/rpc/Archive.h"
#include "base/rpc/FifoSender.h"
#include "base/rpc/RpcResult.h"
#include "support/Clock.h"

namespace rpc {


class RpcEntity {
 public:
  // (reply bytes to append to, argument bytes, their length)
  using Handler = std::function<void(std::string& reply, const char* data, uint32_t len)>;
  // Sends a request; returns the reply text allocated with malloc, or null.
  // Transport failures are thrown (platform::rpc::RpcException carries the code).
  using CallFunc = char* (*)(const unsigned char* data, int32_t len);
  template <class T>
  using Completion = std::function<void(const RpcResult<T>&)>;

  static constexpr int kDefaultTimeoutMs = 3000;
  static constexpr int kDefaultWatchdogIntervalMs = 1000;

  RpcEntity();
  ~RpcEntity();
  RpcEntity(const RpcEntity&) = delete;
  RpcEntity& operator=(const RpcEntity&) = delete;

  void as_server();
  void as_client(const std::string& name, CallFunc callFunc);

  // Binds `name`, replacing an earlier handler of that name. Binding is done
  // before the other side learns the endpoint; afterwards handlers are only read.
  template <class R, class... A>
  void bind(const std::string& name, R (*fn)(A...)) {
    m_handlers[name] = makeHandler<R, A...>([fn](auto&&... a) -> R { return fn(std::forward<decltype(a)>(a)...); });
  }
  template <class R, class C, class... A>
  void bind(const std::string& name, R (C::*fn)(A...), C* obj) {
    m_handlers[name] =
        makeHandler<R, A...>([fn, obj](auto&&... a) -> R { return (obj->*fn)(std::forward<decltype(a)>(a)...); });
  }

  // Serves one request: the Base64 reply text, or "" when this is no server
  // entity. A request whose name or arguments cannot be read throws ArchiveError
  // (logged here); the transport then fails that call and serves on.
  std::string dispatch(const char* data, uint32_t len);

  // Runs the handler of `name` over the argument bytes; the reply record's bytes.
  std::unique_ptr<std::string> invokeHandler(const std::string& name, const char* data, uint32_t len);

  // Runs the transport function; a transport failure gives null with its code in
  // `exceptionCode` and is reported to the logger's RPC_OnException.
  char* callTransport(const std::string& name, const char* data, uint32_t len, int32_t& exceptionCode);

  template <class T>
  RpcResult<T> net_call(const std::string& name, const std::string& request, bool sync) {
    RpcResult<T> result;
    std::string bytes;
    if (!sendRequest(name, request, sync, sequence<T>(), result.errCode, result.errMsg, bytes)) return result;
    InputArchive ar(bytes.data(), bytes.size());
    try {
      readReply(ar, result);
    } catch (const ArchiveError& e) {
      result = RpcResult<T>{};
      unreadableReply(name, e, result.errCode, result.errMsg);
    }
    return result;
  }

  // Synchronous call: waits for the reply.
  template <class T, class... A>
  RpcResult<T> call(const std::string& name, const A&... args) {
    const uint32_t start = nowMs();
    std::string request;
    OutputArchive ar(request);
    ar(name, args...);
    RpcResult<T> result = net_call<T>(name, request, true);
    logCall(name, result.errCode == 0, nowMs() - start);
    return result;
  }

  // Asynchronous call: the entity's one sender thread makes the call and hands
  // the result to `completion` (which may be empty); calls reach the other
  // side in the order callAsync was called. Returns at once. A call that the
  // sender cannot take (queue full, no thread) completes with -1 "call error."
  // on the caller's thread.
  template <class T, class... A>
  void callAsync(const std::string& name, Completion<T> completion, const A&... args) {
    logCallAsync(name);
    std::string request;
    OutputArchive ar(request);
    ar(name, args...);
    // The sender runs either the call or the drop, never both.
    auto done = std::make_shared<Completion<T>>(std::move(completion));
    m_sender.post({name,
                   [this, done, request = std::move(request), name] {
                     RpcResult<T> r = net_call<T>(name, request, false);
                     if (*done) (*done)(r);
                   },
                   [done] {
                     RpcResult<T> r;
                     r.errCode = -1;
                     r.errMsg = "call error.";
                     if (*done) (*done)(r);
                   }});
  }

  void reportException(const std::string& entityName, const std::string& funcOrKey, int32_t code,
                       const std::string& message);

  int mode() const { return m_mode; }
  const std::string& name() const { return m_name; }
  int timeoutMs() const { return m_timeoutMs; }
  void setTimeoutMs(int ms) { m_timeoutMs = ms; }
  bool hasWatchdog() const { return m_watchdog.joinable(); }
  size_t pendingCalls() const;
  // Time between watchdog rounds (default 1000 ms); set before as_client. For tests.
  void setWatchdogIntervalMs(int ms) { m_watchdogIntervalMs = ms; }
  // The clock that times synchronous calls and paces the watchdog (the steady
  // clock unless set); set before as_client, and it must outlive the entity.
  // For tests.
  void setClock(support::Clock& clock) { m_clock = &clock; }
  // Asynchronous calls that may wait for the sender (default 1024); set before
  // the first one. For tests.
  void setAsyncQueueLimit(size_t limit) { m_sender.setLimit(limit); }
  size_t asyncCallsWaiting() const { return m_sender.waiting(); }

  // Millisecond tick (monotonic, wraps at 32 bits).
  static uint32_t tickMs();

 private:
  template <class R, class... A, class F>
  static Handler makeHandler(F f) {
    return [f](std::string& reply, const char* data, uint32_t len) {
      InputArchive in(data, len);
      std::tuple<std::decay_t<A>...> args;
      std::apply([&in](auto&... a) { in(a...); }, args);
      OutputArchive out(reply);
      RpcResult<R> result;
      if constexpr (std::is_void_v<R>)
        std::apply(f, std::move(args));
      else
        result.value = std::apply(f, std::move(args));
      writeReply(out, result);
    };
  }

  // One counter per result type, shared by synchronous and asynchronous calls.
  template <class T>
  static std::atomic<uint64_t>& sequence() {
    static std::atomic<uint64_t> counter{0};
    return counter;
  }

  // Steps of net_call that do not depend on the result type. False when the
  // call failed before a reply could be read (code and text are set then).
  bool sendRequest(const std::string& name, const std::string& request, bool sync, std::atomic<uint64_t>& counter,
                   int16_t& errCode, std::string& errMsg, std::string& replyBytes);
  void unreadableReply(const std::string& name, const ArchiveError& e, int16_t& errCode, std::string& errMsg);
  void logCall(const std::string& name, bool success, uint32_t costMs);
  void logCallAsync(const std::string& name);
  void syncCallWatchdog();
  // Milliseconds on the entity's clock, wrapping at 32 bits like tickMs.
  uint32_t nowMs() const;

  std::map<std::string, Handler> m_handlers;
  std::atomic<bool> m_stop{false};
  std::thread m_watchdog;
  // The watchdog sleeps on these between rounds; the destructor wakes it.
  std::mutex m_wakeMutex;
  std::condition_variable m_wakeCond;
  support::Clock* m_clock = &support::steadyClock();
  mutable std::mutex m_mutex;
  std::map<std::string, uint32_t> m_pendingCalls;
  int m_mode = 0;
  std::string m_name;
  CallFunc m_callFunc = nullptr;
  std::atomic<int> m_timeoutMs{kDefaultTimeoutMs};
  int m_watchdogIntervalMs = kDefaultWatchdogIntervalMs;
  // Last, so that it is gone (its call in progress ended, its thread joined)
  // before anything a call uses.
  FifoSender m_sender;
};

}  // namespace rpc
