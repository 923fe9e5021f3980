// Reading NumPy .npy arrays (format 1.0 to 3.0, little-endian or byte-wide,
// C order, rank up to 8) as raw bytes with their element kind and shape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nn/framework/runtime/DataKind.h"

namespace drav_run {

struct NpyArray {
  drav::StorageDataKind dataKind = drav::StorageDataKind::Any;
  std::vector<int64_t> shape;
  std::string bytes;
};

// The array in `path`, or false with `error` saying why.
bool ReadNpy(const std::string& path, NpyArray& array, std::string& error);

// The header's dict text parsed: descriptor, order flag and shape; false
// for anything else in it.
bool ParseNpyHeader(const std::string& header, std::string& descr, bool& fortran, std::vector<int64_t>& shape);

}  // namespace drav_run
