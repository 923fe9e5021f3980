// MD5 of bytes as lower-case hex text, the form in which ffmpeg's md5 and
// framemd5 outputs print it: the media tests compare what the core decodes
// with those answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rkcore::testing {

std::string md5Hex(const uint8_t* data, size_t size);
inline std::string md5Hex(const std::vector<uint8_t>& bytes) { return md5Hex(bytes.data(), bytes.size()); }

}  // namespace rkcore::testing
