// Delegates: a target object bound to a function, copied into handler lists
// and invoked with one pointer argument. Two delegates are equal when both
// their target and their function are the same.
#pragma once

#include <array>
#include <cstring>
#include <type_traits>

namespace UiLib {

class CDelegateBase {
 public:
  // Room for any pointer to a member function of a single-inheritance class
  // (two words in the Itanium ABI), or a plain function pointer.
  using FunctionBits = std::array<unsigned char, 2 * sizeof(void*)>;

  CDelegateBase(void* target, const FunctionBits& function) : target_(target), function_(function) {}
  CDelegateBase(const CDelegateBase&) = default;
  CDelegateBase& operator=(const CDelegateBase&) = delete;
  virtual ~CDelegateBase() = default;

  bool Equals(const CDelegateBase& other) const { return target_ == other.target_ && function_ == other.function_; }
  // A new heap copy of this delegate, owned by the caller.
  virtual CDelegateBase* Copy() const = 0;
  virtual bool Invoke(void* argument) = 0;

  void* GetTarget() const { return target_; }

  template <typename F>
  static FunctionBits BitsOf(F function) {
    static_assert(sizeof(F) <= sizeof(FunctionBits) && std::is_trivially_copyable_v<F>);
    FunctionBits bits{};
    std::memcpy(bits.data(), &function, sizeof function);
    return bits;
  }

 private:
  void* target_;
  FunctionBits function_;
};

// A member function bool (T::*)(void*) called on its target.
template <typename T>
class CDelegate : public CDelegateBase {
 public:
  using Function = bool (T::*)(void*);

  CDelegate(T* target, Function function) : CDelegateBase(target, BitsOf(function)), function_(function) {}

  CDelegateBase* Copy() const override { return new CDelegate(*this); }
  bool Invoke(void* argument) override { return (static_cast<T*>(GetTarget())->*function_)(argument); }

 private:
  Function function_;
};

template <typename T>
CDelegate<T> MakeDelegate(T* target, bool (T::*function)(void*)) {
  return CDelegate<T>(target, function);
}

}  // namespace UiLib
