// A receiver of a player's event records. A core player accepts one and keeps
// nothing: no event-record source exists in this core.
#pragma once

class IRkPlayerEventRecordCallback {
 public:
  virtual ~IRkPlayerEventRecordCallback() = default;
};
