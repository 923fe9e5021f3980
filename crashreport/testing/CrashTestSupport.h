// Test helpers for crashing children: run a program with the sanitizer kept
// out of its crash handling, and read the fake reporter's records.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"

namespace crashtest {

struct ChildResult : vantel::testing::ProcessResult {
  bool exitedWith(int code) const;
  bool killedBy(int signal) const;
  // "key=value" lines of standard output.
  std::map<std::string, std::string> outValues() const;
};

// Runs `program` with `args` (argv[1]...) and the current environment plus
// `env` (NAME=value; replaces a variable of the same name). Under the
// sanitizer build the child's ASAN_OPTIONS switch off the sanitizer's own
// handling of crash signals. Throws std::runtime_error when it cannot start.
ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {});

// One record of the fake reporter: its key=value lines (repeated keys keep
// every value in order).
struct ReporterRecord {
  std::multimap<std::string, std::string> values;
  std::string get(const std::string& key) const;
  std::vector<std::string> all(const std::string& key) const;
};

std::vector<ReporterRecord> readRecords(const std::string& logFile);

std::string binDir();
void copyExecutable(const std::string& from, const std::string& to);

}  // namespace crashtest
