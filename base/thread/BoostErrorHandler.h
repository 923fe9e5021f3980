// Where errors raised inside the Boost code of the base library end up: they
// are logged at the fatal level and the failed operation returns to its caller.
#pragma once

#include <exception>

namespace halden::comm {

void onBoostError(const std::exception& e);

}  // namespace halden::comm
