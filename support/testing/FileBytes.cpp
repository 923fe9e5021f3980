#include "support/testing/FileBytes.h"

#include <fstream>
#include <sstream>

namespace vantel::testing {

std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.clear();
  in.seekg(0);
  if (size <= 0) {
    // A file that tells no size (/proc, a pipe): the stream's buffer copies it in blocks.
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  in.read(bytes.data(), size);
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace vantel::testing
