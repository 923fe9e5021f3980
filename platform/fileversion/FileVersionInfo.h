// The version-resource calls on Linux. A deliverable carries its file version
// in an ELF note (owner "Vantel", type 1: the version's most and least
// significant dwords; cmake/VantelFileVersion.cmake writes it); these calls
// read it from the file. A file without the note, or one that cannot be read
// as a 64-bit little-endian ELF file, has no version information: the size is
// 0, the reads fail and the four parts are 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::fileversion {

// The fixed part of the version information (what the root block "\" holds).
struct FixedFileInfo {
  static constexpr uint32_t kSignature = 0xFEEF04BD;
  uint32_t signature = kSignature;
  uint32_t strucVersion = 0x00010000;
  uint32_t fileVersionMS = 0;  // major << 16 | minor
  uint32_t fileVersionLS = 0;  // third << 16 | fourth
  uint32_t productVersionMS = 0;
  uint32_t productVersionLS = 0;
};

// GetFileVersionInfoSizeW: the bytes the version information of `path` needs,
// 0 when the file carries none.
uint32_t getFileVersionInfoSize(const std::u16string& path);

// GetFileVersionInfoW: writes the version information into `data` (`len`
// bytes); false when the file carries none or `len` is too small.
bool getFileVersionInfo(const std::u16string& path, uint32_t len, void* data);

// VerQueryValueW for the root block `subBlock` = "\" of information that
// getFileVersionInfo wrote: copies the fixed part into `info`. False for any
// other block or for bytes that hold no version information.
bool verQueryValue(const void* data, uint32_t len, std::u16string_view subBlock, FixedFileInfo& info);

// The four parts of a file's version, each 0 when it carries none.
struct FileVersion {
  uint16_t major = 0, minor = 0, third = 0, fourth = 0;
};

// The three calls above in a zeroed 4096-byte buffer, as the hosts read their
// own version.
FileVersion fileVersionOf(const std::u16string& path);

}  // namespace platform::fileversion
