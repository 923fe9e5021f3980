/*
 * Checks command-line parsing, lookup, rebuilding and the process-wide instance. Parsing runs from
 * a table of argument vectors with the switches and loose arguments expected from each. The
 * rebuilding test feeds GetArgv's result to a second parser and compares the two. The process-wide
 * test resets the shared instance around its steps, since it would otherwise carry over.
 */
#include "base/cmdline/CommandLine.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using base::CommandLine;
using Switches = std::map<std::string, std::string>;

TEST(CommandLineTest, ParsesTheSwitchSyntax) {
  struct Case {
    // The first entry is the program name, which parsing sets aside.
    std::vector<std::string> argv;
    Switches switches;
    std::vector<std::string> args;
  } cases[] = {
      {{"p", "--vantel_pid=1234", "--process_name=player", "--rpc_timeout=500"},
       {{"vantel_pid", "1234"}, {"process_name", "player"}, {"rpc_timeout", "500"}},
       {}},
      {{"p", "-hlog_path=/var/log/x", "--hlog_prefix="}, {{"hlog_path", "/var/log/x"}, {"hlog_prefix", ""}}, {}},
      {{"p", "--flag", "-f"}, {{"flag", ""}, {"f", ""}}, {}},
      // A value keeps every '=' after the first, and its spaces.
      {{"p", "--q=a=b=c", "--s=two words"}, {{"q", "a=b=c"}, {"s", "two words"}}, {}},
      // The later switch wins.
      {{"p", "--x=1", "-x=2"}, {{"x", "2"}}, {}},
      // Loose arguments in order, switches anywhere before "--".
      {{"p", "a", "--x=1", "b"}, {{"x", "1"}}, {"a", "b"}},
      // A lone "--" ends the switches and is itself dropped.
      {{"p", "--x=1", "--", "--y=2", "-z", "--"}, {{"x", "1"}}, {"--y=2", "-z", "--"}},
      // What names no switch is a loose argument.
      {{"p", "-", "--=v", "-=v", "/x=1"}, {}, {"-", "--=v", "-=v", "/x=1"}},
      // Names are case-sensitive.
      {{"p", "--Name=A", "--name=b"}, {{"Name", "A"}, {"name", "b"}}, {}},
      {{"p", "---x=1"}, {{"-x", "1"}}, {}},
  };
  for (const auto& c : cases) {
    CommandLine cl(c.argv);
    EXPECT_EQ(cl.GetProgram(), "p");
    // GetSwitches returns a map with a different comparator type, so it is copied into a plain map
    // to be comparable.
    EXPECT_EQ(Switches(cl.GetSwitches().begin(), cl.GetSwitches().end()), c.switches) << c.argv[1];
    EXPECT_EQ(cl.GetArgs(), c.args) << c.argv[1];
  }
}

TEST(CommandLineTest, LookupsAndPresence) {
  const char* argv[] = {"prog", "--hlog_prefix=", "--vantal_pid=77"};
  CommandLine cl(3, argv);
  // HasSwitch alone tells an empty value from an absent switch, since GetSwitchValue returns ""
  // for both.
  EXPECT_TRUE(cl.HasSwitch("hlog_prefix")) << "present with an empty value";
  EXPECT_EQ(cl.GetSwitchValue("hlog_prefix"), "");
  // The argument's name differs by one letter, so an exact lookup must miss it.
  EXPECT_FALSE(cl.HasSwitch("vantel_pid"));
  EXPECT_EQ(cl.GetSwitchValue("vantel_pid"), "");
  EXPECT_EQ(cl.GetSwitchValue("vantal_pid"), "77");
}

TEST(CommandLineTest, BuiltCommandLinesParseBackTheSame) {
  CommandLine cl(std::vector<std::string>{"/bin/child"});
  cl.AppendSwitchWithValue("vantel_pid", "42");
  cl.AppendSwitch("verbose");
  cl.AppendSwitchWithValue("name", "a b=c");
  // It begins with a dash, so it survives the round trip only because GetArgv puts "--" before it.
  cl.AppendArg("-not-a-switch");
  cl.AppendArg("file");
  const auto argv = cl.GetArgv();
  // Switches appear in name order, not in the order they were appended.
  EXPECT_EQ(argv, (std::vector<std::string>{"/bin/child", "--name=a b=c", "--vantel_pid=42", "--verbose", "--",
                                            "-not-a-switch", "file"}));
  CommandLine back(argv);
  EXPECT_EQ(back.GetSwitches(), cl.GetSwitches());
  EXPECT_EQ(back.GetArgs(), cl.GetArgs());
}

TEST(CommandLineTest, ProcessWideCommandLine) {
  CommandLine::Reset();
  // Without Init it is this process's own command line.
  CommandLine* own = CommandLine::ForCurrentProcess();
  ASSERT_NE(own, nullptr);
  // Holds only when the test executable's path contains this name.
  EXPECT_NE(own->GetProgram().find("base_cmdline_tests"), std::string::npos) << own->GetProgram();
  // Init returns before it looks at its arguments, so the null argv is not read.
  EXPECT_FALSE(CommandLine::Init(0, nullptr)) << "one exists already";

  // This destroys the object behind own, which must not be used from here on.
  CommandLine::Reset();
  const char* argv[] = {"prog", "--process_name=player"};
  EXPECT_TRUE(CommandLine::Init(2, argv));
  EXPECT_EQ(CommandLine::ForCurrentProcess()->GetSwitchValue("process_name"), "player");
  CommandLine::Reset();
}

}  // namespace
