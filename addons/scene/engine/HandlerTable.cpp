#include "addons/scene/engine/HandlerTable.h"

#include <new>

#include "addons/scene/common/LogLines.h"

namespace tarvo::engine {

HandlerTable::HandlerTable(EngineOwner* owner) : owner_(owner) { free_.reserve(kInitialFreeCapacity); }

HandlerTable::~HandlerTable() {
  while (!records_.empty()) remove(records_.extract(records_.begin()));
}

HandlerRecord* HandlerTable::allocate(Factory make) {
  Handler handler = kNoHandler;
  if (!free_.empty()) {
    handler = free_.back();
  } else if (nextIndex_ >= kHandlerIndexLimit) {
    logHandlerOverflow();
    return nullptr;
  } else {
    handler = makeHandler(nextIndex_);
  }
  HandlerRecord* raw = nullptr;
  try {
    std::unique_ptr<HandlerRecord> record = make(owner_, handler);
    raw = record.get();
    records_.emplace(handler, std::move(record));
  } catch (const std::bad_alloc&) {
    return nullptr;  // nothing changed: the record, if made, is gone again
  }
  // Taken only once the record stands, so a failed creation loses no handler.
  if (!free_.empty()) {
    free_.pop_back();
  } else {
    ++nextIndex_;
  }
  return raw;
}

HandlerRecord* HandlerTable::find(Handler handler) const {
  const auto it = records_.find(handlerKey(handler));
  return it == records_.end() ? nullptr : it->second.get();
}

void HandlerTable::destroy(Handler handler) {
  if (handler == kNoHandler) return;
  auto node = records_.extract(handlerKey(handler));
  if (!node.empty()) remove(std::move(node));
}

void HandlerTable::remove(Records::node_type node) {
  free_.push_back(node.key());
  // The record goes last: its destructor may release the owner.
  node.mapped().reset();
}

}  // namespace tarvo::engine
