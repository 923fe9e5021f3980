// Serial task schedulers for pplx tasks: every function scheduled on one
// runs on that scheduler's own worker thread, one at a time, in the order
// scheduled. A function scheduled from the worker thread itself runs at once,
// inside the scheduling call. The worker ends when the last owner lets go;
// functions still queued then are dropped without being called.
#pragma once

#include <memory>

#include <cpprest/details/cpprest_compat.h>
#include <pplx/pplxinterface.h>

std::shared_ptr<pplx::scheduler_interface> CreateThreadSafeScheduler();
