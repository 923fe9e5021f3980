/*
 * Hashes a buffer in one libavutil call and spells the 16-byte digest as 32 hex characters.
 */
#include "media/core/testing/RkTestMd5.h"

extern "C" {
#include <libavutil/md5.h>
}

#include "support/Hex.h"

namespace rkcore::testing {

std::string md5Hex(const uint8_t* data, size_t size) {
  uint8_t digest[16];
  av_md5_sum(digest, data, size);
  return support::encodeHexLower(digest, sizeof digest);
}

}  // namespace rkcore::testing
