// What every portable binary archive starts with, and the flag its header may
// carry. Shared by the output and the input archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The header: the signature as a narrow string, the library version as an
// unsigned 16-bit integer, one raw flags byte (the flags shifted right by 8).
inline constexpr std::string_view kRkArchiveSignature = "serialization::archive";
// Always written, whatever the archive library at hand would call its own.
inline constexpr uint16_t kRkArchiveVersion = 17;
inline constexpr size_t kRkArchiveHeaderSize = 27;
// The magnitude bytes of the integers that follow the header are big-endian.
inline constexpr unsigned kRkArchiveBigEndianFlag = 0x4000;
