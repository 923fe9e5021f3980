#include "ui/toolkit/package/PackageFile.h"

#include <cstring>
#include <optional>

#include "support/InputFile.h"
#include "support/LittleEndian.h"
#include "support/WholeFile.h"
#include "ui/toolkit/package/PackageFormat.h"

namespace zp {

namespace {

// What no reader would take whatever followed: the magic and the header size.
bool headerMatches(const std::string& bytes) {
  if (bytes.size() < kHeaderSize) return false;
  const auto* header = reinterpret_cast<const uint8_t*>(bytes.data());
  return std::memcmp(header + header::kMagic, kMagic, sizeof kMagic) == 0 &&
         support::loadLe32(header + header::kHeaderSize) == kHeaderSize;
}

}  // namespace

PackageFileRead ReadPackageFile(const std::string& path, std::string& bytes, std::string& problem) {
  bytes.clear();
  support::InputFile file;
  if (!file.open(path, problem)) return PackageFileRead::kUnreadable;
  const std::optional<uint64_t> size = file.sizeLeft();
  if (size && *size > kMaxPackageBytes) {
    problem = support::largerThanText(kMaxPackageBytes);
    return PackageFileRead::kUnreadable;
  }
  // The header first: a pipe's bytes cannot be read again, so the check
  // comes between the reads rather than after a whole-file read.
  if (!file.append(bytes, kHeaderSize, problem)) return PackageFileRead::kUnreadable;
  if (!headerMatches(bytes)) {
    bytes.clear();
    return PackageFileRead::kNotAPackage;
  }
  if (size) bytes.reserve(static_cast<size_t>(*size) + 1);
  // One byte past the bound at most tells a file over it, whatever its kind
  // (a regular file may grow while it is read).
  if (!file.append(bytes, kMaxPackageBytes + 1 - bytes.size(), problem)) return PackageFileRead::kUnreadable;
  if (bytes.size() > kMaxPackageBytes) {
    bytes = std::string();
    problem = support::largerThanText(kMaxPackageBytes);
    return PackageFileRead::kUnreadable;
  }
  return PackageFileRead::kRead;
}

}  // namespace zp
