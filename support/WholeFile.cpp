#include "support/WholeFile.h"

#include "support/InputFile.h"

namespace support {

std::string largerThanText(std::size_t limit) { return "larger than " + std::to_string(limit) + " bytes"; }

std::optional<std::string> readWholeFile(const std::string& path, std::size_t limit, std::string& problem) {
  InputFile file;
  if (!file.open(path, problem)) return std::nullopt;
  std::string bytes;
  if (const std::optional<uint64_t> size = file.sizeLeft()) {
    if (*size > limit) {
      problem = largerThanText(limit);
      return std::nullopt;
    }
    bytes.reserve(static_cast<std::size_t>(*size) + 1);
  }
  // To the end whatever the size said, and one byte past the bound at most:
  // a file that grows while it is read is still held to the bound.
  if (!file.append(bytes, uint64_t{limit} + 1, problem)) return std::nullopt;
  if (bytes.size() > limit) {
    problem = largerThanText(limit);
    return std::nullopt;
  }
  return bytes;
}

}  // namespace support
