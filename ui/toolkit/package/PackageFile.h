// A package file's bytes read whole, for opening over memory, from a file of
// any kind: a regular file, a pipe, a FIFO or a device.
#pragma once

#include <cstdint>
#include <string>

namespace zp {

// A package lives in a program's resource, whose size is 32-bit: no package
// is larger than this.
inline constexpr uint64_t kMaxPackageBytes = UINT32_MAX;

enum class PackageFileRead {
  kRead,
  // Not opened or not read: `problem` says why in the system's words ("No
  // such file or directory", "Is a directory", ...), or "larger than N
  // bytes".
  kUnreadable,
  // Its first bytes are not a package header.
  kNotAPackage,
};

// Reads `path` whole into `bytes`. The header is checked as soon as its
// bytes are in, so that a file that is no package (/dev/zero, /dev/urandom,
// any text) ends the reading at once rather than after kMaxPackageBytes; a
// regular file's size is checked before anything is read.
PackageFileRead ReadPackageFile(const std::string& path, std::string& bytes, std::string& problem);

}  // namespace zp
