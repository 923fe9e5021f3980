// Runs a call on a thread of its own and hands back its future, as
// std::async(std::launch::async, call) does. The call is wrapped in a
// std::function first, so the future's machinery (its shared state, the
// thread that runs it, the setter of its result) is compiled once per result
// type rather than once per lambda: with the sanitizers at -O0 that
// machinery costs about half a second of compile time for every lambda a
// test hands to std::async, more than most whole test bodies.
#pragma once

#include <functional>
#include <future>
#include <utility>

namespace vantel::testing {

template <class Call>
auto asyncCall(Call&& call) {
  return std::async(std::launch::async, std::function(std::forward<Call>(call)));
}

}  // namespace vantel::testing
