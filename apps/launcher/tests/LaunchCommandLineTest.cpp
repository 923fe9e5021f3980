/*
 * Pins down how the app id is cut from a command line and how arguments are joined into one,
 * including the case where joining changes what is later read back.
 */
#include "apps/launcher/LaunchCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using launcher::appIdFromCommandLine;
using launcher::joinCommandLine;

TEST(LaunchCommandLine, TheIdRunsFromTheFirstSwitchToTheNextBlank) {
  const std::pair<std::string, std::string> rows[] = {
      {"-launch_appid=abc123 -y", "abc123"},
      {"-x -launch_appid=abc", "abc"},
      {"-launch_appid=abc", "abc"},
      {"-launch_appid=abc  def", "abc"},
      {"-launch_appid=abc -launch_appid=def", "abc"},  // the first switch
      {"--launch_appid=abc", "abc"},                   // found anywhere in the line
      {"-launch_appid=a\tb\"c\\d", "a\tb\"c\\d"},      // only a blank ends it
      {"-launch_appid=\xc3\xa9t\xc3\xa9 x", "\xc3\xa9t\xc3\xa9"},
      // Nothing to launch.
      {"-launch_appid=", ""},
      {"-launch_appid= abc", ""},
      {"-LAUNCH_APPID=abc", ""},
      {"-launch_appid abc", ""},
      {"-x -y", ""},
      {"", ""},
  };
  // The line is printed on failure, since all rows share this one expectation.
  for (const auto& [line, id] : rows) EXPECT_EQ(appIdFromCommandLine(line), id) << line;
}

TEST(LaunchCommandLine, ArgumentsAfterTheProgramJoinedByBlanks) {
  const char* both[] = {"/bin/VantelAppLauncher", "-x", "-launch_appid=ab cd"};
  EXPECT_EQ(joinCommandLine(3, both), "-x -launch_appid=ab cd");
  // Joining drops the argument boundaries, so an id with a blank inside is cut there: "ab cd"
  // comes back as "ab".
  EXPECT_EQ(appIdFromCommandLine(joinCommandLine(3, both)), "ab");
  const char* alone[] = {"/bin/VantelAppLauncher"};
  EXPECT_EQ(joinCommandLine(1, alone), "");
  // Empty arguments still get their separator, which leaves a blank at each end of the line.
  const char* empties[] = {"p", "", "-launch_appid=x", ""};
  EXPECT_EQ(joinCommandLine(4, empties), " -launch_appid=x ");
}

}  // namespace
