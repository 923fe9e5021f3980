// The base of every engine object's record in a HandlerAllocator: the record
// knows its handler and keeps its owner alive with one counted reference.
#pragma once

#include "addons/scene/engine/EngineOwner.h"
#include "addons/scene/engine/Handler.h"

namespace tarvo::engine {

class HandlerRecord {
 public:
  // Takes one reference on `owner` (none when it is null).
  HandlerRecord(EngineOwner* owner, Handler handler);
  // Releases the reference on the owner, which may delete it.
  virtual ~HandlerRecord();
  HandlerRecord(const HandlerRecord&) = delete;
  HandlerRecord& operator=(const HandlerRecord&) = delete;

  EngineOwner* owner() const { return owner_; }
  Handler handler() const { return handler_; }

 private:
  EngineOwner* owner_;
  Handler handler_;
};

}  // namespace tarvo::engine
