// Tensors written as NumPy .npy files (format 1.0) for debugging, into the
// dump folder.
#pragma once

#include <cstdint>
#include <string>

#include "nn/framework/runtime/DataKind.h"

namespace drav {

namespace unpy {

// Writes `rank` dims of `kind` elements from `data` (gathered along
// `strides` when given, else dense) to `fileName`. Without data, or with no
// elements, only the header is written (the shape still shows the dims).
// Every failure logs one ERROR line and returns false.
bool SaveTensor(const void* data, const char* fileName, int32_t rank, const int32_t* dims, const int32_t* strides,
                StorageDataKind kind);

}  // namespace unpy

// The folder dumps go to: "./" (nothing sets another).
std::string GetDumpFolder();

}  // namespace drav
