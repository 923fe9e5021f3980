// Makes completion callbacks that call a method of one object, and that do
// nothing once the object is gone. The factory keeps a shared back-reference
// to the object; every callback holds a share of it, and the factory's
// destruction (or CancelAll) clears it. Callbacks may be made on any thread;
// they run, and the object dies, on the main thread, so a callback that runs
// after the object's end sees the cleared reference and only frees itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/pepper/CompletionCallback.h"

namespace pp {

template <typename T>
class CompletionCallbackFactory {
 public:
  explicit CompletionCallbackFactory(T* object = nullptr) : back_(std::make_shared<BackReference>(object)) {}
  ~CompletionCallbackFactory() { CancelAll(); }
  CompletionCallbackFactory(const CompletionCallbackFactory&) = delete;
  CompletionCallbackFactory& operator=(const CompletionCallbackFactory&) = delete;

  // Binds the factory to its object, when the constructor could not.
  void Initialize(T* object) {
    std::lock_guard lock(mutex_);
    std::lock_guard backLock(back_->mutex);
    back_->object = object;
  }

  // Callbacks made so far do nothing when they run; later ones call the
  // object again.
  void CancelAll() {
    std::shared_ptr<BackReference> old;
    {
      std::lock_guard lock(mutex_);
      T* object = nullptr;
      {
        std::lock_guard backLock(back_->mutex);
        object = back_->object;
      }
      old = std::exchange(back_, std::make_shared<BackReference>(object));
    }
    std::lock_guard backLock(old->mutex);
    old->object = nullptr;
  }

  // A callback that calls (object->*method)(result, args...).
  template <typename Method, typename... Args>
  CompletionCallback NewCallback(Method method, Args... args) {
    std::function<void(T*, int32_t)> call = [method, args...](T* object, int32_t result) {
      (object->*method)(result, args...);
    };
    std::shared_ptr<BackReference> back;
    {
      std::lock_guard lock(mutex_);
      back = back_;
    }
    return CompletionCallback(&Pending::run, new Pending{std::move(back), std::move(call)});
  }

 private:
  struct BackReference {
    explicit BackReference(T* o) : object(o) {}
    std::mutex mutex;
    T* object;
  };

  struct Pending {
    std::shared_ptr<BackReference> back;
    std::function<void(T*, int32_t)> call;

    static void run(void* userData, int32_t result) {
      std::unique_ptr<Pending> pending(static_cast<Pending*>(userData));
      T* object = nullptr;
      {
        std::lock_guard lock(pending->back->mutex);
        object = pending->back->object;
      }
      if (object) pending->call(object, result);
    }
  };

  std::mutex mutex_;
  std::shared_ptr<BackReference> back_;
};

}  // namespace pp
