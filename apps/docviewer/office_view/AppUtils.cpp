/*
 * Gathers helpers that keep no state between calls. The digest streams a file through OpenSSL
 * piece by piece, so memory use does not grow with the file. The version and process helpers adapt
 * their arguments and results to the platform layer, and the formatter wraps the C library.
 */
#include "apps/docviewer/office_view/AppUtils.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

#include "apps/docviewer/log/ViewerLog.h"
#include "platform/fileversion/FileVersionInfo.h"
#include "platform/process/ProcessTable.h"
#include "support/Hex.h"
#include "support/TextConv.h"
#include "support/UniqueFd.h"

namespace docviewer {

namespace {

constexpr size_t kMd5Chunk = 512 * 1024;

struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string ComputeFileMd5(const std::u16string& path) {
  WriteLog(kLogDebug, "", "begin getFileMD5");
  support::UniqueFd fd(::open(support::utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::string();
  // Owned here so that each early return below also frees the context.
  std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) return std::string();
  // Half a megabyte is kept on the heap rather than on the calling thread's stack.
  std::vector<unsigned char> chunk(kMd5Chunk);
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    // An interrupted read delivered no bytes, so repeating it leaves the digest correct. A short
    // read is not the end either: only a result of 0 is.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::string();
    if (n == 0) break;
    EVP_DigestUpdate(context.get(), chunk.data(), static_cast<size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return std::string();
  // MD5 sets length to 16, which gives 32 digits.
  return support::encodeHexLower(digest, length);
}

FileVersionParts GetFileVersionParts(const std::u16string& path) {
  const auto version = platform::fileversion::fileVersionOf(path);
  return {version.major, version.minor, version.third, version.fourth};
}

int CountProcessesByName(const std::u16string& name) {
  if (name.empty()) return 0;
  return platform::process::countProcessesByName(support::utf16ToUtf8(name));
}

int FormatSnprintf(char* buffer, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, capacity, format, args);
  va_end(args);
  return n < 0 ? -1 : n;
}

std::string NumberToString(uint32_t value) { return std::to_string(value); }

}  // namespace docviewer
