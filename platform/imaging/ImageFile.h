// Reading a picture file whole, safely for a path that came from outside:
// only a regular file is read, never a device, pipe or socket (/dev/zero
// would grow the reader without end, a FIFO would block it forever), and
// only up to a size far above any real photograph.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::imaging {

// 256 MiB: a 100-megapixel picture stored raw as 24-bit BMP is 300 MB, the
// largest decodable, but no camera or messenger writes one; compressed
// photographs stay well below a tenth of this.
inline constexpr uint64_t kMaxImageFileBytes = 256ull << 20;

enum class ImageFileError { kNone, kCannotOpen, kNotARegularFile, kTooLarge, kReadFailed };

// The whole file in `bytes`; kNone or why it was not read (with `bytes` empty).
ImageFileError readImageFile(const std::string& path, std::vector<unsigned char>& bytes);

// A short English description of `error` for logs and messages.
const char* describe(ImageFileError error);

}  // namespace platform::imaging
