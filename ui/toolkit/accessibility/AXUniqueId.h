// The process-unique id of an accessibility owner: drawn at construction,
// given back at destruction. Ids are positive and unique among live ids;
// after the counter wraps past INT_MAX the live ones are skipped.
#pragma once

namespace UiLib {

class AXUniqueId {
 public:
  AXUniqueId();
  ~AXUniqueId();
  AXUniqueId(const AXUniqueId&) = delete;
  AXUniqueId& operator=(const AXUniqueId&) = delete;

  int Get() const { return id_; }

  // Moves the counter (the live ids stay), so that a test reaches the wrap
  // without drawing two billion ids.
  static void SetCounterForTesting(int counter, bool wrapped);

 private:
  static int Next();
  int id_;
};

}  // namespace UiLib
