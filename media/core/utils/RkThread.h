#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <string>

// The media core's one thread object: runs a member function without
// arguments on a given object. The started thread clears an "is active" flag
// as its very last action so that a joiner can wait until the function has
// really finished. Threads are always joined; detaching is refused.
class RkThread {
 public:
  RkThread();

  // Starts the thread. Failure is logged and leaves a value that is not
  // joinable.
  template <class T>
  RkThread(void (T::*threadFunc)(), T* object) : RkThread() {
    if (!allocateActiveFlag()) return;
    start(new (std::nothrow) ArgumentsWrapper<T>(threadFunc, object));
  }

  RkThread(RkThread&& other) noexcept;
  RkThread& operator=(RkThread&& other) noexcept;
  RkThread(const RkThread&) = delete;
  RkThread& operator=(const RkThread&) = delete;
  ~RkThread();

  void join();
  // Refused: logs and changes nothing.
  void detach();

  // Describes the calling thread; only for comparing and printing, never to
  // be joined.
  static RkThread currentThread();

  bool joinable() const { return m_joinable; }
  const std::string& id() const { return m_id; }
  // True when both values name the same POSIX thread.
  bool isSameThread(const RkThread& other) const;
  // True while the started thread function may still run.
  bool isActive() const;

  // "0x" and two lower-case hex digits per byte of the handle, in memory order.
  static std::string describeHandle(const pthread_t& handle);

 private:
  struct ArgumentsWrapperBase {
    std::atomic<uint8_t>* isActive = nullptr;
    virtual ~ArgumentsWrapperBase() = default;
    virtual void call() = 0;
    static void* callThreadFunc(void* arg);
  };
  template <class T>
  struct ArgumentsWrapper final : ArgumentsWrapperBase {
    ArgumentsWrapper(void (T::*f)(), T* o) : fn(f), object(o) {}
    void call() override { (object->*fn)(); }
    void (T::*fn)();
    T* object;
  };

  bool allocateActiveFlag();
  void start(ArgumentsWrapperBase* wrapper);

  pthread_t m_handle{};
  std::string m_id;
  bool m_joinable = false;
  std::atomic<uint8_t>* m_pIsActive = nullptr;
};
