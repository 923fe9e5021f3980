/*
 * Creates a uniquely named folder with mkdtemp and deletes its whole tree on destruction. Removal
 * is tried directly first; if that fails, openUp adds owner permissions down the tree and a second
 * attempt follows, whose error goes unreported.
 */
#include "support/testing/TempDir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace vantel::testing {
namespace {

namespace fs = std::filesystem;

std::string defaultParent() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// Gives the owner full access to every folder below `dir` (symbolic links are
// not followed), so that their entries can be removed.
void openUp(const fs::path& dir) {
  std::error_code ec;
  // The folder is opened up before it is listed, since without read and search permission its
  // subfolders could not be reached.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) openUp(it->path());
  }
}

}  // namespace

TempDir::TempDir(const std::string& prefix) : TempDir(prefix, defaultParent()) {}

TempDir::TempDir(const std::string& prefix, const std::string& parent) {
  std::string pattern = parent + "/" + prefix + "XXXXXX";
  // mkdtemp overwrites the six X characters in place, so it gets a writable, null-terminated copy
  // and `pattern` stays intact for the error message.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr)
    throw std::runtime_error("cannot create a temporary folder " + pattern + ": " + std::strerror(errno));
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (ec) {
    openUp(path_);
    fs::remove_all(path_, ec);
  }
}

}  // namespace vantel::testing
