/*
 * Reads small JSON files whole and writes them by replacement. The reader answers null for every
 * failure without saying which. The writer makes the text before it touches the disk, so a value
 * that yields no text leaves the old file as it was.
 */
#include "apps/docviewer/cache/JsonFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "apps/docviewer/office_view/JsonHelpers.h"
#include "support/UniqueFd.h"
#include "support/WholeFile.h"

namespace docviewer {

std::unique_ptr<Json::Value> ReadJsonFile(const std::string& path) {
  if (path.empty()) return nullptr;
  std::string problem;
  const auto text = support::readWholeFile(path, kMaxJsonFileBytes, problem);
  if (!text) return nullptr;
  return JsonParse(*text);
}

bool WriteJsonFile(const std::string& path, const Json::Value& value) {
  if (path.empty()) return false;
  const std::string text = JsonToString(value);
  if (text.empty()) return false;
  // The process id keeps the temporary files of two viewers apart.
  const std::string temporary = path + ".tmp." + std::to_string(::getpid());
  {
    support::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) return false;
    size_t done = 0;
    // One write may take only part of the text, so the loop goes on from where it stopped.
    while (done < text.size()) {
      const ssize_t wrote = ::write(fd.get(), text.data() + done, text.size() - done);
      if (wrote <= 0) {
        ::unlink(temporary.c_str());
        return false;
      }
      done += static_cast<size_t>(wrote);
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace docviewer
