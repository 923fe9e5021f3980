/*
 * Writes a program's usage and its complaints about arguments, and returns the exit status for the
 * caller to end with; nothing here exits by itself. Help goes to standard output, everything else
 * to standard error. Unknown switches are reported through refuse, and a usage that cannot be
 * written through fail.
 */
#include "base/cmdline/ProgramUsage.h"

#include <cstdio>
#include <cstring>

#include "support/StandardOutput.h"

namespace base {

ProgramUsage::ProgramUsage(std::string program, std::string usage)
    : program_(std::move(program)), usage_(std::move(usage)) {
  if (!usage_.empty() && usage_.back() != '\n') usage_ += '\n';
}

bool ProgramUsage::asksForHelp(int argc, const char* const* argv) {
  for (int i = 1; i < argc && argv[i]; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

int ProgramUsage::help(int cannotWrite) const {
  std::fwrite(usage_.data(), 1, usage_.size(), stdout);
  // The flush decides success, since fwrite may only have filled the buffer.
  std::string reason;
  if (support::flushStandardOutput(reason)) return 0;
  return fail("cannot write the usage to standard output: " + reason, cannotWrite);
}

int ProgramUsage::refuse(std::string_view argument, std::string_view why, int status) const {
  // The reason first, then the usage's first line and where the rest is.
  const std::string_view usage = usage_;
  const std::string_view first = usage.substr(0, usage.find('\n'));
  // The views need not end in NUL, so each is printed with an explicit length.
  std::fprintf(stderr, "%s: %.*s: %.*s\n%.*s\n(%s --help tells more)\n", program_.c_str(),
               static_cast<int>(argument.size()), argument.data(), static_cast<int>(why.size()), why.data(),
               static_cast<int>(first.size()), first.data(), program_.c_str());
  std::fflush(stderr);
  return status;
}

int ProgramUsage::fail(std::string_view what, int status) const {
  std::fprintf(stderr, "%s: %.*s\n", program_.c_str(), static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  return status;
}

int ProgramUsage::refuseUnknownSwitches(const CommandLine& line, std::initializer_list<std::string_view> known) const {
  // Switches come in name order, not as typed: with "--zeta --alpha" both unknown, "--alpha" is
  // the one refused.
  for (const auto& [name, value] : line.GetSwitches()) {
    bool listed = false;
    for (std::string_view k : known) listed = listed || k == name;
    if (!listed) return refuse(spelled(line, name), "unknown option");
  }
  return 0;
}

std::string ProgramUsage::spelled(const CommandLine& line, std::string_view name) {
  std::string text = "--" + std::string(name);
  // "--name=" is spelled "--name", because both are stored with an empty value.
  const std::string value = line.GetSwitchValue(name);
  if (!value.empty()) text += "=" + value;
  return text;
}

}  // namespace base
