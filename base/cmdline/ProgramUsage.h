// What a program tells its user about its arguments. `--help` (or `-h`)
// prints the usage on standard output and ends the program with 0; an
// argument the program refuses is named on standard error with the reason,
//   toolkit_demo: --dpi=7: dots per inch must be 48 to 480
// then the usage's first line and a pointer to --help, and the program ends
// with kBadArgument (or the status the program documents). Standard
// output carries results alone, so nothing but --help's usage goes there.
// A usage that cannot be written (a full disk, a closed pipe) is no help
// given: "PROGRAM: cannot write the usage to standard output: REASON" on
// standard error, and a failure status.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/cmdline/CommandLine.h"

namespace base {

class ProgramUsage {
 public:
  static constexpr int kBadArgument = 2;
  static constexpr int kCannotWrite = 1;

  // `usage`: the whole text --help prints, its first line "usage: ...".
  ProgramUsage(std::string program, std::string usage);

  // True when an argument before a lone "--" is --help or -h.
  static bool asksForHelp(int argc, const char* const* argv);

  // Prints the usage on standard output; the status to end with: 0, or
  // `cannotWrite` (the status the program documents for output that cannot
  // be written) with the reason on standard error.
  int help(int cannotWrite = kCannotWrite) const;
  // "PROGRAM: ARGUMENT: WHY" and the usage's first line on standard error;
  // `status`, to end with.
  int refuse(std::string_view argument, std::string_view why, int status = kBadArgument) const;
  // "PROGRAM: WHAT" on standard error, for a fault no argument names (a file
  // that cannot be written); `status`.
  int fail(std::string_view what, int status) const;
  // The first switch of `line` not in `known` refused as unknown; 0 when
  // every switch is known.
  int refuseUnknownSwitches(const CommandLine& line, std::initializer_list<std::string_view> known) const;

  // A switch as given: "--name", or "--name=value" when it has a value.
  static std::string spelled(const CommandLine& line, std::string_view name);

  const std::string& program() const { return program_; }

 private:
  std::string program_;
  std::string usage_;
};

}  // namespace base
