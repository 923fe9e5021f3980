// The work a halden::comm::Thread runs: an interface and its bound-call form.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace halden::comm {

class Runnable {
 public:
  virtual ~Runnable() = default;
  virtual void run() = 0;
};

// A member function bound to its object, with up to three strings copied in
// at construction (the caller's strings may be gone by the time the thread
// runs, so the functor owns its copies).
class RunnableFunctor : public Runnable {
 public:
  explicit RunnableFunctor(std::function<void()> call) : call_(std::move(call)) {}

  template <class T>
  RunnableFunctor(T* obj, void (T::*fn)()) : call_([obj, fn] { (obj->*fn)(); }) {}

  template <class T>
  RunnableFunctor(T* obj, void (T::*fn)(const std::string&), std::string a)
      : call_([obj, fn, a = std::move(a)] { (obj->*fn)(a); }) {}

  template <class T>
  RunnableFunctor(T* obj,
                  void (T::*fn)(const std::string&, const std::string&, const std::string&),
                  std::string a, std::string b, std::string c)
      : call_([obj, fn, a = std::move(a), b = std::move(b), c = std::move(c)] {
          (obj->*fn)(a, b, c);
        }) {}

  void run() override {
    if (call_) call_();
  }

 private:
  std::function<void()> call_;
};

}  // namespace halden::comm
