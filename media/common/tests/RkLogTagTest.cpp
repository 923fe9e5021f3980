/*
 * Pins the text RkLogTag builds from prefix, context id, play id and module, comparing GetTagStr
 * after each change. The first test drives one tag through a chain of setters. The second checks
 * that copied, moved and assigned tags carry the same fields and rebuild independently of their
 * source.
 */
#include "media/common/RkLogTag.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(RkCommonLogTag, BuildsPrefixContextPlayAndModule) {
  RkLogTag tag;
  EXPECT_EQ(std::u16string(tag.GetTagStr()), u"");  // empty until a setter runs
  // One setter is enough to build the whole tag: ids not yet set read 0, and the leading
  // underscore stays without a prefix.
  tag.SetPlayID(0);
  EXPECT_EQ(std::u16string(tag.GetTagStr()), u"_C0_T0");

  RkLogContext context;
  context.prefix = u"Player";
  context.contextId = 3;
  context.playId = 7;
  tag.SetLogContext(context);
  EXPECT_EQ(std::u16string(tag.GetTagStr()), u"Player_C3_T7");
  tag.SetModule(u"Adapter");
  EXPECT_EQ(std::u16string(tag.GetTagStr()), u"Player_C3_T7_Adapter");

  // The steps share one tag and build on each other, so a row's expected text includes what
  // earlier rows changed and their order matters.
  struct Step {
    void (*apply)(RkLogTag&);
    const char16_t* want;
  } steps[] = {
      {[](RkLogTag& t) { t.SetModule(nullptr); }, u"Player_C3_T7_Adapter"},  // null changes nothing
      {[](RkLogTag& t) { t.SetPrefix(nullptr); }, u"Player_C3_T7_Adapter"},
      {[](RkLogTag& t) { t.SetPrefix(u"RkPlayer"); }, u"RkPlayer_C3_T7_Adapter"},
      {[](RkLogTag& t) { t.SetPlayID(-12); }, u"RkPlayer_C3_T-12_Adapter"},
      {[](RkLogTag& t) { t.SetLogContext(RkLogContext{nullptr, -4, 9}); }, u"RkPlayer_C-4_T9_Adapter"},
      {[](RkLogTag& t) { t.SetModule(u""); }, u"RkPlayer_C-4_T9"},  // an empty module adds nothing
      {[](RkLogTag& t) { t.SetPrefix(u""); }, u"_C-4_T9"},
  };
  for (const auto& step : steps) {
    step.apply(tag);
    EXPECT_EQ(std::u16string(tag.GetTagStr()), step.want);
  }
}

TEST(RkCommonLogTag, CopiesAndMovesCarryEveryField) {
  RkLogTag tag;
  tag.SetLogContext(RkLogContext{u"P", 1, 2});
  tag.SetModule(u"M");
  RkLogTag copy(tag);
  RkLogTag moved(std::move(copy));
  EXPECT_EQ(std::u16string(moved.GetTagStr()), u"P_C1_T2_M");
  moved.SetPlayID(5);  // the copy rebuilds from its own fields
  EXPECT_EQ(std::u16string(moved.GetTagStr()), u"P_C1_T5_M");
  RkLogTag assigned;
  assigned = moved;
  assigned.SetModule(u"N");
  EXPECT_EQ(std::u16string(assigned.GetTagStr()), u"P_C1_T5_N");
  // The source still shows play id 2 and module M after 5 and N were set on its descendants.
  EXPECT_EQ(std::u16string(tag.GetTagStr()), u"P_C1_T2_M");
}

}  // namespace
