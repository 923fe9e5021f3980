/*
 * Keeps the parts of a log tag and rebuilds the whole text on each accepted change, so reading it
 * needs no formatting.
 */
#include "media/common/RkLogTag.h"

#include "support/TextConv.h"

void RkLogTag::SetLogContext(const RkLogContext& context) {
  // A null prefix skips only this field; both ids are still taken and the tag is rebuilt.
  if (context.prefix != nullptr) prefix_ = context.prefix;
  contextId_ = context.contextId;
  playId_ = context.playId;
  BuildTag();
}

void RkLogTag::SetPrefix(const char16_t* prefix) {
  if (prefix == nullptr) return;
  prefix_ = prefix;
  BuildTag();
}

void RkLogTag::SetPlayID(int playId) {
  playId_ = playId;
  BuildTag();
}

void RkLogTag::SetModule(const char16_t* module) {
  if (module == nullptr) return;
  module_ = module;
  BuildTag();
}

void RkLogTag::BuildTag() {
  std::u16string tag = prefix_;
  tag += u"_C";
  tag += support::utf8ToUtf16(std::to_string(contextId_));
  tag += u"_T";
  tag += support::utf8ToUtf16(std::to_string(playId_));
  if (!module_.empty()) {
    tag += u'_';
    tag += module_;
  }
  tag_ = std::move(tag);
}
