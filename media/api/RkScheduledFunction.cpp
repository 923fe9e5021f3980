/*
 * Passes a heap-allocated function through a C callback's void pointer; ownership goes from the
 * caller to the callback.
 */
#include "media/api/RkScheduledFunction.h"

#include <cpprest/details/cpprest_compat.h>
#include <pplx/pplxinterface.h>

namespace {

void runScheduledFunction(void* context) {
  std::unique_ptr<std::function<void()>> function(static_cast<std::function<void()>*>(context));
  (*function)();
}

}  // namespace

namespace rk_lorvex {

void rkScheduleFunction(const std::shared_ptr<pplx::scheduler_interface>& scheduler, std::function<void()> function) {
  if (!scheduler) {
    function();
    return;
  }
  auto owned = std::make_unique<std::function<void()>>(std::move(function));
  scheduler->schedule(&runScheduledFunction, owned.get());
  // Comes after schedule so that a throw there still frees the function. It does not touch the
  // object, which may already have run and gone.
  owned.release();
}

}  // namespace rk_lorvex
