// Hands out the handlers of one kind of engine object, owns the records of
// the live objects and finds a record by handler. Fresh handlers count up
// from 0x1000 (index 1); destroyed ones are reused last in, first out, before
// any fresh index, and every destroyed handler is kept for reuse, so a long
// session that creates and destroys objects never runs out early. When every
// index is in use, a create writes "Handler overflow" and fails.
//
// No lock: allocate and destroy run on the JavaScript thread; find may run on
// workers while that thread waits for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "addons/scene/engine/HandlerTable.h"

namespace tarvo::engine {

// Record derives from HandlerRecord and is constructible from (owner, handler).
template <class Record>
class HandlerAllocator {
 public:
  // `owner` (a plain pointer) becomes each record's owner.
  // Destroying the allocator destroys every record it still owns, in no
  // fixed order.
  explicit HandlerAllocator(EngineOwner* owner) : table_(owner) {}

  // A new, empty record under the next handler, or null (with the overflow
  // line) when every index is in use, or when memory runs out; nothing
  // changes then.
  Record* allocate() { return static_cast<Record*>(table_.allocate(&make)); }
  // The record of the handler's key (its sub-index ignored), or null.
  Record* find(Handler handler) const { return static_cast<Record*>(table_.find(handler)); }
  // Removes and deletes the record of the handler's key; an unknown, stale or
  // zero handler does nothing.
  void destroy(Handler handler) { table_.destroy(handler); }

  size_t size() const { return table_.size(); }
  size_t freeCount() const { return table_.freeCount(); }
  uint32_t nextIndex() const { return table_.nextIndex(); }
  EngineOwner* owner() const { return table_.owner(); }
  // Every live record by key, in no fixed order; each is a Record.
  const HandlerTable::Records& records() const { return table_.records(); }

 private:
  static std::unique_ptr<HandlerRecord> make(EngineOwner* owner, Handler handler) {
    return std::make_unique<Record>(owner, handler);
  }

  HandlerTable table_;
};

}  // namespace tarvo::engine
