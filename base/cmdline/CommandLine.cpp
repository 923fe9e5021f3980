/*
 * Splits an argument vector into program, switches and loose arguments, and joins them into a
 * vector again. It also holds one process-wide instance, made by Init or by the first
 * ForCurrentProcess, whichever comes first. The mutex covers creating, fetching and resetting that
 * instance, not later use of the object through the returned pointer.
 */
#include "base/cmdline/CommandLine.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

namespace base {
namespace {

std::mutex g_mutex;
std::unique_ptr<CommandLine> g_current;

// Length of the switch prefix ("--" or "-") of `arg`, or 0 when it is no switch.
size_t switchPrefixLength(std::string_view arg) {
  // The two dashes are tested first because "--x" also begins with one. "---x" gives 2, leaving
  // the name "-x".
  size_t n = arg.rfind("--", 0) == 0 ? 2 : arg.rfind('-', 0) == 0 ? 1 : 0;
  if (n == 0) return 0;
  // "-", "--" and "-=x" name no switch.
  std::string_view rest = arg.substr(n);
  if (rest.empty() || rest[0] == '=') return 0;
  return n;
}

CommandLine::StringVector readProcCmdline() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CommandLine::StringVector argv;
  size_t start = 0;
  while (start < all.size()) {
    // Arguments are separated by NUL bytes: "a\0\0b\0" gives "a", "" and "b". The closing NUL adds
    // no entry, since start then equals the size.
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    argv.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return argv;
}

}  // namespace

CommandLine::CommandLine(int argc, const char* const* argv) {
  StringVector v;
  // A null entry becomes an empty string, so later arguments keep their positions.
  for (int i = 0; i < argc; ++i) v.emplace_back(argv[i] ? argv[i] : "");
  parse(v);
}

CommandLine::CommandLine(const StringVector& argv) { parse(argv); }

void CommandLine::parse(const StringVector& argv) {
  if (argv.empty()) return;
  program_ = argv[0];
  bool switchesDone = false;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (!switchesDone && arg == "--") {
      switchesDone = true;
      continue;
    }
    size_t prefix = switchesDone ? 0 : switchPrefixLength(arg);
    if (prefix == 0) {
      args_.push_back(arg);
      continue;
    }
    // Only the first '=' splits: in "--q=a=b" it is at index 3, giving name "q" and value "a=b".
    size_t eq = arg.find('=', prefix);
    if (eq == std::string::npos)
      switches_[arg.substr(prefix)] = "";
    else
      switches_[arg.substr(prefix, eq - prefix)] = arg.substr(eq + 1);
  }
}

bool CommandLine::Init(int argc, const char* const* argv) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_current) return false;
  g_current = std::make_unique<CommandLine>(argc, argv);
  return true;
}

CommandLine* CommandLine::ForCurrentProcess() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_current) g_current = std::make_unique<CommandLine>(readProcCmdline());
  return g_current.get();
}

void CommandLine::Reset() {
  // Pointers handed out by ForCurrentProcess dangle after this.
  std::lock_guard<std::mutex> lock(g_mutex);
  g_current.reset();
}

bool CommandLine::HasSwitch(std::string_view name) const { return switches_.find(name) != switches_.end(); }

std::string CommandLine::GetSwitchValue(std::string_view name) const {
  auto it = switches_.find(name);
  return it == switches_.end() ? std::string() : it->second;
}

void CommandLine::AppendSwitch(std::string_view name) { switches_[std::string(name)] = ""; }

void CommandLine::AppendSwitchWithValue(std::string_view name, std::string_view value) {
  switches_[std::string(name)] = std::string(value);
}

void CommandLine::AppendArg(std::string_view arg) { args_.emplace_back(arg); }

CommandLine::StringVector CommandLine::GetArgv() const {
  StringVector v{program_};
  for (const auto& [name, value] : switches_) v.push_back(value.empty() ? "--" + name : "--" + name + "=" + value);
  if (!args_.empty()) {
    // Without the separator, a loose argument such as "-x" would be parsed as a switch.
    v.push_back("--");
    v.insert(v.end(), args_.begin(), args_.end());
  }
  return v;
}

}  // namespace base
