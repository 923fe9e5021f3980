#include "base/thread/Utf8File.h"

#include <cerrno>
#include <string>

#include "support/TextConv.h"

namespace halden::comm {

FILE* fopenUtf8(const char* path, const char* mode) {
  if (!path || !mode || !*path || !*mode) {
    errno = EINVAL;
    return nullptr;
  }
  // The path must be text the wide-character world can name too.
  if (!support::utf8ToUtf16Strict(path)) {
    errno = EINVAL;
    return nullptr;
  }
  std::string m(mode);
  if (m.find('e') == std::string::npos) m += 'e';
  return std::fopen(path, m.c_str());
}

}  // namespace halden::comm
