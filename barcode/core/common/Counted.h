#pragma once

#include <atomic>
#include <cstdint>

namespace bcode {

// Intrusive reference-counted base. Objects start with a count of 0; the first
// Ref (or ArrayRef) that takes one raises it to 1, and the release that brings
// it back to 0 destroys the object.
class Counted {
public:
    // Count stamped into an object just before it is destroyed; it only marks a
    // dead object for someone looking at memory, nothing compares against it.
    static constexpr int32_t DEAD_MARKER = static_cast<int32_t>(0xDEADF001u);

    Counted() : count_(0) {}
    // A copy is a new object: it has no holders yet.
    Counted(const Counted&) : count_(0) {}
    Counted& operator=(const Counted&) { return *this; }
    virtual ~Counted() = default;

    void addReference() { count_.fetch_add(1, std::memory_order_relaxed); }

    void dropReference() {
        // acq_rel: the thread that destroys must see every write made by the
        // other holders before they let go.
        if (count_.fetch_sub(1, std::memory_order_acq_rel) - 1 == 0) {
            count_.exchange(DEAD_MARKER, std::memory_order_relaxed);
            delete this;
        }
    }

    int32_t referenceCount() const { return count_.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> count_;
};

}  // namespace bcode
