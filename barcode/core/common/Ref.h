#pragma once

#include <cstddef>
#include <type_traits>

#include "barcode/core/common/Counted.h"

namespace bcode {

// Shared handle to a Counted object. Empty handles hold nothing; member access
// does not check for that, callers test first.
template <typename T>
class Ref {
public:
    Ref() : object_(nullptr) {}
    Ref(std::nullptr_t) : object_(nullptr) {}
    // Taking a raw pointer adopts it: the object's count rises by one.
    Ref(T* object) : object_(nullptr) { reset(object); }
    Ref(const Ref& other) : object_(nullptr) { reset(other.object_); }
    Ref(Ref&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    template <typename Y, typename = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
    Ref(const Ref<Y>& other) : object_(nullptr) {
        reset(other.get());
    }

    ~Ref() {
        if (object_ != nullptr) {
            object_->dropReference();
        }
    }

    // Retain the new object before releasing the old one, so that resetting a
    // handle to the object it already holds never destroys it.
    void reset(T* object) {
        if (object != nullptr) {
            object->addReference();
        }
        T* old = object_;
        object_ = object;
        if (old != nullptr) {
            old->dropReference();
        }
    }

    Ref& operator=(const Ref& other) {
        reset(other.object_);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            T* old = object_;
            object_ = other.object_;
            other.object_ = nullptr;
            if (old != nullptr) {
                old->dropReference();
            }
        }
        return *this;
    }
    template <typename Y, typename = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
    Ref& operator=(const Ref<Y>& other) {
        reset(other.get());
        return *this;
    }
    Ref& operator=(T* object) {
        reset(object);
        return *this;
    }

    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    T* get() const { return object_; }
    bool empty() const { return object_ == nullptr; }
    explicit operator bool() const { return object_ != nullptr; }

    template <typename Y>
    bool operator==(const Ref<Y>& other) const {
        return object_ == other.get();
    }
    bool operator==(const T* other) const { return object_ == other; }
    bool operator==(std::nullptr_t) const { return object_ == nullptr; }

private:
    T* object_;
};

}  // namespace bcode
