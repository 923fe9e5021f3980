// Every byte of a buffer written to a descriptor, whatever the write(2)
// calls take at a time.
#pragma once

#include <cstddef>

namespace support {

// Writes all `size` bytes of `data` to `fd`, going on after short writes and
// interrupted ones: 0, or the errno of the write that failed (ENOSPC for one
// that took nothing, which would otherwise be asked again for ever).
int writeAll(int fd, const void* data, std::size_t size);

}  // namespace support
