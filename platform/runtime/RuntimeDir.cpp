/*
 * Resolves the per-user runtime folder and builds socket and file paths inside it. A path request
 * escapes the name, then checks or creates the root, then the kind's folder, and finally joins the
 * parts. Nothing is cached, so the environment and the folders are examined again on each request,
 * and failures surface as RuntimeError.
 */
#include "platform/runtime/RuntimeDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/PercentEscape.h"

namespace platform::runtime {
namespace {

// An unset variable and an empty one look the same to callers, so both fall through to the next
// choice.
std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string modeText(mode_t mode) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
  return buf;
}

// Creates `path` with mode 0700 unless it exists, then checks that it is a folder
// only this user can reach. Never changes an existing folder.
void ensurePrivateDir(const std::string& path) {
  // Creating first and accepting EEXIST lets two processes start at once without one failing. Only
  // the last path component is made, so a missing parent is an error.
  if (::mkdir(path.c_str(), 0700) == 0) {
    // The umask may have removed bits we asked for; it never adds any, but make
    // the mode exact so that the check below holds for folders we created.
    ::chmod(path.c_str(), 0700);
  } else if (errno != EEXIST) {
    throw RuntimeError("cannot create runtime folder " + path + ": " + std::strerror(errno));
  }
  struct stat st{};
  // lstat does not follow a final link, so a link to a proper folder still fails the directory
  // test below.
  if (::lstat(path.c_str(), &st) != 0)
    throw RuntimeError("cannot inspect runtime folder " + path + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode))
    throw RuntimeError("runtime folder " + path + " is not a directory (a link or a file stands there)");
  if (st.st_uid != ::geteuid())
    throw RuntimeError("runtime folder " + path + " belongs to uid " + std::to_string(st.st_uid) +
                       ", not to uid " + std::to_string(::geteuid()));
  // The mask includes the setuid, setgid and sticky bits, so 01700 is refused as well as 0755.
  if ((st.st_mode & 07777) != 0700)
    throw RuntimeError("runtime folder " + path + " has mode " + modeText(st.st_mode) + ", expected 0700");
}

bool mustEscape(unsigned char c) { return c == '/' || c == '\\' || c == '\0'; }

using support::appendPercentEscaped;

}  // namespace

// Trailing slashes are dropped because lstat on "link/" would follow the link.
std::string rootPath() {
  std::string dir = envValue("VANTEL_RUNTIME_DIR");
  if (dir.empty()) {
    std::string xdg = envValue("XDG_RUNTIME_DIR");
    if (!xdg.empty()) dir = xdg + "/vantel";
  }
  if (dir.empty()) dir = "/tmp/vantel-" + std::to_string(::geteuid());
  // Peers in other working folders must meet at the same sockets.
  if (dir[0] != '/') {
    // With the error code this overload reports failure without throwing, and the path then stays
    // relative.
    std::error_code ec;
    auto abs = std::filesystem::absolute(dir, ec);
    if (!ec) dir = abs.string();
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string rootDir() {
  std::string dir = rootPath();
  ensurePrivateDir(dir);
  return dir;
}

// The root comes first, since mkdir makes one level only.
std::string kindDir(std::string_view kind) {
  std::string dir = rootDir() + "/" + escapeName(kind);
  ensurePrivateDir(dir);
  return dir;
}

std::string escapeName(std::string_view name) {
  if (name.empty()) throw RuntimeError("empty name in the runtime folder");
  std::string out;
  out.reserve(name.size());
  // Dots are escaped only when they are the whole name: ".." becomes "%2E%2E", while "a..b" stays.
  const bool dotsOnly = name == "." || name == "..";
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (mustEscape(c) || dotsOnly)
      appendPercentEscaped(out, c);
    else
      out += ch;
  }
  // The limit applies after escaping, where one byte can become three: 100 slashes give 300 bytes
  // and are refused.
  if (out.size() > kMaxNameLength)
    throw RuntimeError("name too long for the runtime folder (" + std::to_string(out.size()) + " bytes, at most " +
                       std::to_string(kMaxNameLength) + ")");
  return out;
}

std::string socketPath(std::string_view kind, std::string_view name) {
  // Escaping before kindDir means a bad name throws before any folder is created.
  std::string escaped = escapeName(name);
  std::string path = kindDir(kind) + "/" + escaped;
  // With root "/tmp/vantel-1000" (16 bytes) and "/ncalrpc/" (9), 82 bytes remain for the escaped
  // name.
  if (path.size() > kMaxSocketPath)
    throw RuntimeError("socket path " + path + " is " + std::to_string(path.size()) + " bytes, at most " +
                       std::to_string(kMaxSocketPath) + " are allowed");
  return path;
}

// Only the name limit applies here, as plain files are not bound by the socket path size.
std::string filePath(std::string_view kind, std::string_view name) {
  std::string escaped = escapeName(name);
  return kindDir(kind) + "/" + escaped;
}

}  // namespace platform::runtime
