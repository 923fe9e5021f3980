// Small services of the viewer program: file digest and version, process
// count, bounded formatting and number text. Failures show in the result
// only (empty text, zeros).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace docviewer {

// 32 lower-case hexadecimal digits of the file's MD5; empty when the file
// cannot be opened or read.
std::string ComputeFileMd5(const std::u16string& path);

struct FileVersionParts {
  uint32_t major = 0, minor = 0, build = 0, revision = 0;
};
// The file's four version numbers; zeros when it carries no version record.
FileVersionParts GetFileVersionParts(const std::u16string& path);

// How many running processes have this executable name ("X.exe" is the
// program X); 0 for an empty name.
int CountProcessesByName(const std::u16string& name);

// snprintf with C99 semantics: always terminated, the result is the length
// the whole text needs; -1 when the library reports an error.
int FormatSnprintf(char* buffer, size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));

std::string NumberToString(uint32_t value);

}  // namespace docviewer
