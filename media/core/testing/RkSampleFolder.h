// Sample media that the tests' global environments make with the ffmpeg
// program once per build folder: CTest runs every suite in a process of its
// own, and they all share the files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace rkcore::testing {

// The whitespace-separated words of a command-line fragment (none of ours
// quotes anything).
inline std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// Makes the folder `cache` in the working directory (the build folder) unless
// a complete one is there. `make` fills a private folder, whose path it gets
// with a trailing '/'; the folder is then marked complete and renamed into
// place, so that no process sees half of it. When another process won the
// race, its folder is used. After a fatal failure in `make` nothing is
// renamed.
inline void makeSampleFolderOnce(const std::string& cache, const std::function<void(const std::string& work)>& make) {
  if (access((cache + "/complete").c_str(), R_OK) == 0) return;
  std::string pattern = cache + ".XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  make(pattern + "/");
  if (::testing::Test::HasFatalFailure()) return;
  std::ofstream(pattern + "/complete") << "1\n";
  if (rename(pattern.c_str(), cache.c_str()) != 0) {
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
  }
}

}  // namespace rkcore::testing
