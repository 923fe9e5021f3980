/*
 * Runs a program as a child process and turns what it leaves behind into values that a test can
 * compare: its end, the key=value lines of its output and the records in a log file. A failed
 * start throws, so a result that comes back from runChild has started set. Lines without '=' are
 * skipped by both readers.
 */
#include "crashreport/testing/CrashTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace crashtest {

bool ChildResult::exitedWith(int code) const { return started && signal == 0 && status == code; }

// Without the sig != 0 test, killedBy(0) would be true for a child that no signal ended.
bool ChildResult::killedBy(int sig) const { return sig != 0 && signal == sig; }

std::map<std::string, std::string> ChildResult::outValues() const {
  std::map<std::string, std::string> values;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    // The split is at the first '=', so "a=b=c" gives key "a" and value "b=c". A repeated key
    // keeps its last value here, unlike in ReporterRecord.
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  vantel::testing::ProcessOptions options{.env = env};
#if defined(VANTEL_SANITIZE)
  // The crashing children handle their own crash signals, on their own
  // alternate stacks; the sanitizer's other options stay as they are.
  std::string asan = "ASAN_OPTIONS=";
  if (const char* current = std::getenv("ASAN_OPTIONS"); current && *current) asan += std::string(current) + ":";
  // These come after the inherited options because the sanitizer lets a later setting of the same
  // option win.
  asan += "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:use_sigaltstack=0";
  options.env.push_back(asan);
#endif
  ChildResult result;
  // ChildResult adds only methods, so assigning the base part fills the whole result.
  static_cast<vantel::testing::ProcessResult&>(result) = vantel::testing::runProcess(argv, options);
  if (!result.started) throw std::runtime_error(result.err);
  return result;
}

std::string ReporterRecord::get(const std::string& key) const {
  const auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

std::vector<std::string> ReporterRecord::all(const std::string& key) const {
  std::vector<std::string> out;
  const auto range = values.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
  return out;
}

std::vector<ReporterRecord> readRecords(const std::string& logFile) {
  std::vector<ReporterRecord> records;
  std::ifstream in(logFile);
  std::string line;
  ReporterRecord* current = nullptr;
  while (std::getline(in, line)) {
    if (line == "begin") {
      records.emplace_back();
      // The pointer survives growth of the vector because it is set anew after each emplace_back.
      // A record whose "end" never came is still returned with the lines read so far.
      current = &records.back();
    } else if (line == "end") {
      current = nullptr;
    } else if (current) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) current->values.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
  }
  return records;
}

std::string binDir() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return dir ? dir : ".";
}

void copyExecutable(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(to, std::filesystem::perms::owner_all);
}

}  // namespace crashtest
