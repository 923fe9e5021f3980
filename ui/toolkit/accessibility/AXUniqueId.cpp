#include "ui/toolkit/accessibility/AXUniqueId.h"

#include <climits>
#include <unordered_set>

namespace UiLib {

namespace {

// Process-wide and unguarded: owners are made and freed on the UI thread only.
struct IdState {
  int counter = 0;
  bool wrapped = false;
  std::unordered_set<int> live;
};

IdState& state() {
  static IdState s;
  return s;
}

}  // namespace

int AXUniqueId::Next() {
  IdState& s = state();
  for (;;) {
    if (s.counter == INT_MAX) {
      s.counter = 1;
      s.wrapped = true;
    } else {
      ++s.counter;
    }
    if (!s.wrapped || !s.live.count(s.counter)) break;
  }
  s.live.insert(s.counter);
  return s.counter;
}

AXUniqueId::AXUniqueId() : id_(Next()) {}

AXUniqueId::~AXUniqueId() { state().live.erase(id_); }

void AXUniqueId::SetCounterForTesting(int counter, bool wrapped) {
  state().counter = counter;
  state().wrapped = wrapped;
}

}  // namespace UiLib
