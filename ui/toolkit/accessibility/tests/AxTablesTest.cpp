// The number tables against the published numbers, and the unique ids
// across the wrap of their counter.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "ui/toolkit/accessibility/AXUniqueId.h"
#include "ui/toolkit/accessibility/AxTables.h"

namespace UiLib {
namespace {

// Names must match exactly: a change of case, a trailing blank or the unlisted word "button" all
// fall back to 43, the number "pane" has. An empty or null name is a different case and gives 65.
TEST(AxTables, RoleNamesAreExactAndCaseSensitive) {
  const struct {
    const char16_t* name;
    int role;
  } cases[] = {
      {u"", 65},
      {u"client", 10},
      {u"menupopup", 34},
      {u"menuitem", 37},
      {u"pane", 43},
      {u"toolbar", 63},
      {u"table", 60},
      {u"list", 28},
      {u"listitem", 32},
      {u"pagetab", 57},
      {u"pagetablist", 58},
      {u"graphic", 21},
      {u"statictext", 55},
      {u"pushbutton", 4},
      {u"checkbutton", 9},
      {u"radiobutton", 44},
      {u"combobox", 14},
      {u"droplist", 15},
      {u"Pushbutton", 43},
      {u"PUSHBUTTON", 43},
      {u"pushbutton ", 43},
      {u"button", 43},
      {nullptr, 65},
  };
  // A failure message tells a null name from the others but does not print the name, so the
  // failing row has to be found by the role numbers shown.
  for (const auto& c : cases) EXPECT_EQ(RoleFromName(c.name), c.role) << (c.name ? "named" : "null");
}

// The table is checked in both directions: each listed role must give its MSAA role, and the tally
// in seen proves that no role from 0 to 66 was forgotten.
TEST(AxTables, EveryRoleNumberHasItsMsaaRole) {
  // MSAA role -> the role numbers that map to it; every number 0..66 once.
  const std::vector<std::pair<int, std::vector<int>>> table = {
      {16, {0, 16, 43, 46, 50, 65, 66}},
      {8, {1, 2}},
      {14, {3}},
      {43, {4, 62}},
      {40, {5, 21}},
      {42, {6, 22, 48, 52, 61}},
      {7, {7}},
      {29, {8, 24}},
      {44, {9, 56}},
      {27, {11, 25}},
      {25, {12}},
      {46, {13, 14}},
      {47, {15}},
      {20, {17, 20, 42, 45, 51}},
      {18, {18}},
      {24, {19, 23, 60}},
      {28, {26, 47}},
      {33, {28, 29, 31}},
      {34, {30, 32}},
      {41, {33, 55}},
      {11, {34, 36, 41}},
      {2, {35}},
      {12, {37, 38, 39, 40}},
      {45, {44}},
      {3, {49}},
      {51, {53, 54}},
      {37, {57}},
      {60, {58}},
      {38, {59}},
      {22, {63}},
      {13, {64}},
      {10, {10, 27}},
  };
  // One slot for each role from 0 to 66, indexed by the role itself, so a larger number in the
  // table would write past the end.
  std::vector<int> seen(67, 0);
  for (const auto& [msaa, roles] : table)
    for (int role : roles) {
      EXPECT_EQ(MsaaRoleFromRole(role), msaa) << "role " << role;
      ++seen[role];
    }
  // Finds a role that is missing from the table or stands in two rows, which the loop above would
  // pass without notice.
  for (int role = 0; role <= 66; ++role) EXPECT_EQ(seen[role], 1) << "role " << role << " in the table once";
  // The nearest numbers outside the range on both sides fall back to 10, which is also the answer
  // for roles 10 and 27.
  EXPECT_EQ(MsaaRoleFromRole(-1), 10);
  EXPECT_EQ(MsaaRoleFromRole(67), 10);
}

// Several events may share one win event, as 2, 5 and 27 share 0x800A. An event that has none,
// such as 0, 3 or 30, gives 0.
TEST(AxTables, EventsAreSentAsTheirWinEvents) {
  const std::vector<std::pair<int, uint32_t>> table = {
      {1, 0x2},     {2, 0x800A},  {5, 0x800A}, {27, 0x800A}, {6, 0x8005},  {7, 0x8005},  {8, 0x8003},
      {15, 0x5},    {18, 0x7},    {20, 0x6},   {21, 0x4},    {23, 0x8006}, {24, 0x8007}, {25, 0x8008},
      {26, 0x8002}, {28, 0x800C}, {29, 283},   {31, 0x800E}, {0, 0},       {3, 0},       {30, 0},
  };
  for (const auto& [event, win] : table) EXPECT_EQ(MsaaEventFromEvent(event), win) << "event " << event;
}

TEST(AXUniqueId, WrapsPastIntMaxSkippingLiveIds) {
  // The counter holds the last number used, not the next one: set to 0, it makes the first id 1.
  AXUniqueId::SetCounterForTesting(0, false);
  // Held by pointer so that the first id can be freed in the middle of the test while the second
  // stays alive to its end.
  auto one = std::make_unique<AXUniqueId>();
  auto two = std::make_unique<AXUniqueId>();
  ASSERT_EQ(one->Get(), 1);
  ASSERT_EQ(two->Get(), 2);
  AXUniqueId::SetCounterForTesting(INT_MAX - 1, false);
  AXUniqueId last;
  EXPECT_EQ(last.Get(), INT_MAX);
  // 1 and 2 are still alive: the wrapped counter passes them.
  AXUniqueId wrapped;
  EXPECT_EQ(wrapped.Get(), 3);
  // A freed id is taken again once the counter comes round to it.
  one.reset();
  // Puts the counter back at its upper end, so the next id is searched from 1 again, which the
  // reset above has just freed.
  AXUniqueId::SetCounterForTesting(INT_MAX, true);
  AXUniqueId again;
  EXPECT_EQ(again.Get(), 1);
  AXUniqueId next;
  EXPECT_EQ(next.Get(), 4);  // 2 and 3 alive
}

}  // namespace
}  // namespace UiLib
