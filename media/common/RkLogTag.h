// Builds the log tags of the SDK's objects: the prefix, "_C" and the context
// id, "_T" and the play id, then "_" and the module when one is set; for
// prefix Player, context 3, play 7 and module Adapter: Player_C3_T7_Adapter.
// A value type owned by one object; not synchronised.
#pragma once

#include <string>

#include "media/common/RkCommonExport.h"

struct RkLogContext {
  const char16_t* prefix = nullptr;  // may be null: the tag keeps its prefix
  int contextId = 0;
  int playId = 0;
};

class RK_COMMON_EXPORT RkLogTag {
 public:
  RkLogTag() = default;
  RkLogTag(const RkLogTag&) = default;
  RkLogTag(RkLogTag&&) = default;
  RkLogTag& operator=(const RkLogTag&) = default;
  RkLogTag& operator=(RkLogTag&&) = default;
  ~RkLogTag() = default;

  void SetLogContext(const RkLogContext& context);
  void SetPrefix(const char16_t* prefix);  // null changes nothing
  void SetPlayID(int playId);
  void SetModule(const char16_t* module);  // null changes nothing
  // Empty until a setter runs; valid until the next setter, assignment or
  // destruction.
  const char16_t* GetTagStr() const { return tag_.c_str(); }

 private:
  void BuildTag();

  std::u16string prefix_;
  std::u16string module_;
  int contextId_ = 0;
  int playId_ = 0;
  std::u16string tag_;
};
