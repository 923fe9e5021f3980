// Test helpers: run a program as a child with extra environment, collect its
// output and status, and read the fake reporter's records.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace crashtest {

struct ChildResult {
  int waitStatus = 0;
  std::string out;
  std::string err;

  bool exitedWith(int code) const;
  bool killedBy(int signal) const;
  // "key=value" lines of standard output.
  std::map<std::string, std::string> outValues() const;
  std::string describe() const;
};

// Runs `program` with `args` (argv[1]...) and the current environment plus
// `env` (NAME=value; replaces a variable of the same name). Under the
// sanitizer build the child's ASAN_OPTIONS switch off the sanitizer's own
// handling of crash signals.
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

// A fresh temporary folder, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string binDir();
void copyExecutable(const std::string& from, const std::string& to);

}  // namespace crashtest
