/*
 * Finds the running program's file through /proc/self/exe and looks for other programs in the same
 * folder. The path gives the folder, the asked name loses its ".exe", and the joined path is
 * returned only if it is a regular file with execute permission. Failure travels as an empty
 * string: an unreadable link gives an empty folder, which the lookup refuses.
 */
#include "platform/process/Executable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <vector>

namespace platform::process {
namespace {

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(tail[i])) != std::tolower(static_cast<unsigned char>(suffix[i])))
      return false;
  return true;
}

}  // namespace

std::string executablePath() {
  // The link's target may be longer than any fixed buffer: grow until it fits.
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink cuts a long target without an error, so a result that fills the buffer may be
    // incomplete and is read again into a larger one.
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    if (buffer.size() >= (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string executableFolder() {
  const std::string path = executablePath();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string programFileName(std::string_view name) {
  if (endsWithNoCase(name, ".exe")) name.remove_suffix(4);
  return std::string(name);
}

std::string findProgramIn(const std::string& folder, std::string_view name) {
  const std::string file = programFileName(name);
  // Tested after the suffix is gone, so "...exe" is refused as "..". A NUL would end the path
  // early for stat while the returned string went on.
  if (folder.empty() || file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos ||
      file.find('\0') != std::string::npos)
    return {};
  const std::string path = (folder.back() == '/' ? folder : folder + "/") + file;
  // stat follows links, so a link to a program counts. Folders carry execute bits too, hence the
  // test for a regular file.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  if (::access(path.c_str(), X_OK) != 0) return {};
  return path;
}

std::string findProgramBesideExecutable(std::string_view name) { return findProgramIn(executableFolder(), name); }

}  // namespace platform::process
