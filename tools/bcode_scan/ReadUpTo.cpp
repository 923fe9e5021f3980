#include "tools/bcode_scan/ReadUpTo.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace bcode_scan {

namespace {

// Pipes and devices give their bytes in pieces of at most this size, so that
// reading one to its bound holds no more than the bound plus one piece.
constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

bool readUpTo(int fd, std::string& bytes, std::size_t size, std::string& problem) {
    while (bytes.size() < size) {
        const std::size_t had = bytes.size();
        const std::size_t room = std::min(kPiece, size - had);
        bytes.resize(had + room);
        const ssize_t n = ::read(fd, bytes.data() + had, room);
        const int reason = errno;
        bytes.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && reason == EINTR) continue;
        if (n < 0) {
            problem = std::strerror(reason);
            return false;
        }
        if (n == 0) break;
    }
    return true;
}

}  // namespace bcode_scan
