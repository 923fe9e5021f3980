/*
 * Ties one owner reference to each record's lifetime, so an owner cannot go before its records do;
 * a null owner is skipped.
 */
#include "addons/scene/engine/HandlerRecord.h"

namespace tarvo::engine {

HandlerRecord::HandlerRecord(EngineOwner* owner, Handler handler) : owner_(owner), handler_(handler) {
  if (owner_ != nullptr) owner_->addReference();
}

HandlerRecord::~HandlerRecord() {
  if (owner_ != nullptr) owner_->releaseReference();
}

}  // namespace tarvo::engine
