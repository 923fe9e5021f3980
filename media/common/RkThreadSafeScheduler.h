// Serial task schedulers for pplx tasks: every function scheduled on one
// runs on that scheduler's own worker thread, one at a time, in the order
// scheduled. A function scheduled from the worker thread itself runs at once,
// inside the scheduling call. The worker ends when the last owner lets go;
// functions still queued then are dropped without being called.
//
// Only the interface's name is declared here: the caller that hands the
// scheduler to its tasks includes pplx's own headers (RkCommon links cpprest
// for its users), and a user that only passes the pointer on needs none.
#pragma once

#include <memory>

#include "media/common/RkCommonExport.h"

namespace pplx {
struct scheduler_interface;
}

RK_COMMON_EXPORT std::shared_ptr<pplx::scheduler_interface> CreateThreadSafeScheduler();
