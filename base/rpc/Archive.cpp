/*
 * Builds the read error's message from the bytes wanted and bytes left.
 */
#include "base/rpc/Archive.h"

namespace rpc {

ArchiveError::ArchiveError(size_t wanted, size_t left)
    : std::runtime_error("archive read wanted " + std::to_string(wanted) + " bytes, " + std::to_string(left) +
                         " left") {}

}  // namespace rpc
