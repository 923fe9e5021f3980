// Test helper: runs a command line of the reference tools (ffmpeg, ffprobe)
// through the shell and returns what it wrote to standard output.
#pragma once

#include <cstdio>
#include <string>

inline std::string runCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}
