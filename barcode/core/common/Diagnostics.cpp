#include "barcode/core/common/Diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

namespace bcode {
namespace {

// Lines are delivered under the shared lock and the sink is replaced under the
// exclusive one, so once setDiagnosticSink returns no delivery to the old sink
// is still running and whatever it captured may go away.
std::shared_mutex& sinkMutex() {
    static std::shared_mutex mutex;
    return mutex;
}

// The shared lock lets a reader in while other readers hold it, so threads
// that log without pause could keep a replacement waiting for as long as they
// go on. Every line passes this turnstile on its way to the shared lock, and a
// replacement holds it while it waits for the exclusive one: no new line
// starts, the lines under way finish, and the sink is swapped.
std::mutex& turnstile() {
    static std::mutex mutex;
    return mutex;
}

DiagnosticSink& sinkSlot() {
    static DiagnosticSink slot;
    return slot;
}

std::string format(const char* pattern, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string line;
    if (length > 0) {
        line.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(line.data(), line.size(), pattern, args);
        line.resize(static_cast<size_t>(length));
    }
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return line;
}

}  // namespace

void setDiagnosticSink(DiagnosticSink sink) {
    DiagnosticSink old;
    {
        std::lock_guard<std::mutex> gate(turnstile());
        std::unique_lock<std::shared_mutex> lock(sinkMutex());
        old = std::exchange(sinkSlot(), std::move(sink));
    }
}

void diagnostic(const char* pattern, ...) {
    if (pattern == nullptr) {
        return;
    }
    std::unique_lock<std::mutex> gate(turnstile());
    std::shared_lock<std::shared_mutex> lock(sinkMutex());
    gate.unlock();
    const DiagnosticSink& sink = sinkSlot();
    if (!sink) {
        return;
    }
    va_list args;
    va_start(args, pattern);
    const std::string line = format(pattern, args);
    va_end(args);
    sink(line);
}

}  // namespace bcode
