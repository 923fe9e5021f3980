// Command-line switches of the programs: `--name=value` or `-name=value`
// (`--name` alone has the empty value), a lone `--` ends the switches, and a
// switch given twice keeps its later value. Everything else is a loose argument,
// in order. Names are case-sensitive; values are kept as given (UTF-8).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class CommandLine {
 public:
  using StringVector = std::vector<std::string>;
  using SwitchMap = std::map<std::string, std::string, std::less<>>;

  // argv[0] is the program; the rest is parsed.
  CommandLine(int argc, const char* const* argv);
  explicit CommandLine(const StringVector& argv);

  // The process-wide command line. Init sets it from main's arguments; it
  // returns false (and changes nothing) when one exists already.
  static bool Init(int argc, const char* const* argv);
  // The process-wide command line; built from /proc/self/cmdline when Init was
  // never called (as in a library loaded into a program that did not).
  static CommandLine* ForCurrentProcess();
  // Forgets the process-wide command line (tests).
  static void Reset();

  const std::string& GetProgram() const { return program_; }
  bool HasSwitch(std::string_view name) const;
  // The switch's value; empty when the switch is absent or has no value.
  std::string GetSwitchValue(std::string_view name) const;
  const SwitchMap& GetSwitches() const { return switches_; }
  const StringVector& GetArgs() const { return args_; }

  void AppendSwitch(std::string_view name);
  void AppendSwitchWithValue(std::string_view name, std::string_view value);
  void AppendArg(std::string_view arg);

  // The command line as an argument vector: program, switches in name order
  // ("--name=value"), then "--" and the loose arguments when there are any.
  StringVector GetArgv() const;

 private:
  void parse(const StringVector& argv);

  std::string program_;
  SwitchMap switches_;
  StringVector args_;
};

}  // namespace base
