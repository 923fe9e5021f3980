// The untyped core of HandlerAllocator (see there): handler numbering, the
// free list, the map from key to record and the overflow line. Compiled once
// here for every kind of record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "addons/scene/engine/EngineOwner.h"
#include "addons/scene/engine/Handler.h"
#include "addons/scene/engine/HandlerRecord.h"

namespace tarvo::engine {

class HandlerTable {
 public:
  // Makes the record of one kind for (owner, handler).
  using Factory = std::unique_ptr<HandlerRecord> (*)(EngineOwner* owner, Handler handler);
  using Records = std::unordered_map<Handler, std::unique_ptr<HandlerRecord>>;
  // Handlers freed before the free list first has to grow.
  static constexpr size_t kInitialFreeCapacity = 4096;

  explicit HandlerTable(EngineOwner* owner);
  ~HandlerTable();
  HandlerTable(const HandlerTable&) = delete;
  HandlerTable& operator=(const HandlerTable&) = delete;

  // Null on overflow (with its line) and when no memory is to be had.
  HandlerRecord* allocate(Factory make);
  HandlerRecord* find(Handler handler) const;
  void destroy(Handler handler);

  size_t size() const { return records_.size(); }
  size_t freeCount() const { return free_.size(); }
  uint32_t nextIndex() const { return nextIndex_; }
  EngineOwner* owner() const { return owner_; }
  const Records& records() const { return records_; }

 private:
  // Keeps the removed entry's handler for reuse, then deletes its record.
  void remove(Records::node_type node);

  EngineOwner* owner_;
  std::vector<Handler> free_;
  uint32_t nextIndex_ = 1;
  Records records_;
};

}  // namespace tarvo::engine
