// Runs a function on a pplx scheduler, which takes only a C function and a
// context: the context owns the function and is freed after the call.
#pragma once

#include <functional>
#include <memory>

namespace pplx {
struct scheduler_interface;
}

namespace rk_lorvex {

// Without a scheduler the function runs at once, on the caller's thread.
void rkScheduleFunction(const std::shared_ptr<pplx::scheduler_interface>& scheduler, std::function<void()> function);

}  // namespace rk_lorvex
