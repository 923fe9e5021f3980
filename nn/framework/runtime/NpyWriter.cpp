/*
 * Turns a tensor into a .npy file: the arguments are checked, strided elements are gathered into a
 * dense copy, the text header is built, and then preamble, header and elements are written in that
 * order. The checks and the copy come before the file is opened, because opening truncates it; a
 * call rejected by them leaves an existing file as it was. A failure after that point can leave a
 * partial file behind. CpuBufferTensor::SaveToNpy passes its own shape, strides and data kind
 * through the same routine.
 */
#include "nn/framework/runtime/NpyWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Tensor.h"
#include "nn/framework/runtime/TensorCopy.h"
#include "support/UniqueFd.h"
#include "support/WriteAll.h"

namespace drav {

namespace {

constexpr char kMagic[] = "\x93NUMPY";
// Six, not sizeof kMagic, which would also count the string's terminating zero.
constexpr size_t kMagicBytes = 6;
constexpr size_t kPreambleBytes = 10;  // magic, version, header length
constexpr size_t kHeaderAlignment = 16;
// The header length is stored in two bytes, so this is the largest value it can express.
constexpr size_t kMaxHeaderBytes = 65535;

bool fail(const char* what) {
  DRAV_LOG(Error) << "[unpy::SaveTensor] " << what;
  return false;
}

// A failure of the file itself: "<what> <file>: <the system's reason>".
bool failOn(const char* what, const char* fileName, int error) {
  // The error code arrives by value, so errno has been read before logging can change it.
  DRAV_LOG(Error) << "[unpy::SaveTensor] " << what << ' ' << fileName << ": " << std::strerror(error);
  return false;
}

// "<f4", "|u1", ...; empty for a kind the format cannot describe.
std::string descriptorOf(StorageDataKind kind) {
  char letter = 0;
  switch (kind) {
    case StorageDataKind::U8:
    case StorageDataKind::U16:
    case StorageDataKind::U32:
    case StorageDataKind::U64: letter = 'u'; break;
    case StorageDataKind::S8:
    case StorageDataKind::S16:
    case StorageDataKind::S32:
    case StorageDataKind::S64: letter = 'i'; break;
    case StorageDataKind::Fp16:
    case StorageDataKind::Fp32:
    case StorageDataKind::Fp64: letter = 'f'; break;
    // SaveTensor treats the empty result as a failure, before the file is touched.
    default: return {};
  }
  const uint32_t size = GetDataKindSize(kind);
  // Elements are written in the host's order: this one is little-endian.
  return std::string(1, size == 1 ? '|' : '<') + letter + std::to_string(size);
}

}  // namespace

namespace unpy {

// Rank 0 is accepted as a scalar: dims may then be null, the count is 1 and the shape is written
// as ().
bool SaveTensor(const void* data, const char* fileName, int32_t rank, const int32_t* dims, const int32_t* strides,
                StorageDataKind kind) {
  if (rank < 0) return fail("Empty tensor");
  if (fileName == nullptr || *fileName == '\0') return fail("Empty filename");
  const uint32_t elementSize = GetDataKindSize(kind);
  if (elementSize == 0) return fail("Illegal data kind");
  if (rank > 0 && dims == nullptr) return fail("Illegal tensor");
  // Zero dims are looked for first, so that 70000 x 70000 x 0 counts as empty instead of failing
  // as too big on its first two dims.
  bool empty = false;
  for (int32_t i = 0; i < rank; ++i) {
    if (dims[i] < 0) return fail("Illegal tensor");
    if (dims[i] == 0) empty = true;
  }
  int64_t count = empty ? 0 : 1;
  for (int32_t i = 0; i < rank && !empty; ++i) {
    // Both factors are at most 2147483647, so the 64-bit product cannot overflow before it is
    // tested.
    count *= dims[i];
    if (count > std::numeric_limits<int32_t>::max()) return fail("Tensor is too big");
  }
  // The byte limit can be the tighter one: 2^30 four-byte elements pass the count test but need
  // 4294967296 bytes, one more than allowed.
  const uint64_t bytes = static_cast<uint64_t>(count) * elementSize;
  if (bytes > std::numeric_limits<uint32_t>::max()) return fail("Tensor is too big");

  const void* payload = nullptr;
  std::unique_ptr<unsigned char[]> dense;
  if (data != nullptr && count != 0) {
    payload = data;
    if (strides != nullptr) {
      // The nothrow form gives null when memory runs out, which becomes a logged failure instead
      // of an exception.
      dense.reset(new (std::nothrow) unsigned char[bytes]);
      if (!dense || !CopyStrided(dense.get(), data, rank, dims, strides, elementSize)) {
        return fail("CopyTensor failed");
      }
      payload = dense.get();
    }
  }

  const std::string descriptor = descriptorOf(kind);
  if (descriptor.empty()) return fail("Illegal tensor data kind");
  std::string header = "{'descr': '" + descriptor + "', 'fortran_order': False, 'shape': (";
  if (rank == 1) {
    // A Python tuple of one element needs the trailing comma; without it (5L) would be a plain
    // number.
    header += std::to_string(dims[0]) + "L,";
  } else {
    for (int32_t i = 0; i < rank; ++i) {
      if (i > 0) header += ", ";
      header += std::to_string(dims[i]) + "L";
    }
  }
  header += "), }";
  // Spaces and a final line break up to a multiple of 16 with the preamble.
  const size_t padding = kHeaderAlignment - (kPreambleBytes + header.size()) % kHeaderAlignment;
  // Padding is 1 to 16, so there is room for the line break and the subtraction cannot wrap. For
  // <f4 and shape (2L, 3L) the text is 61 bytes: 71 with the preamble, padding 9, hence 8 spaces
  // and the break, 80 in total.
  header.append(padding - 1, ' ');
  header += '\n';
  const size_t headerStrLenValue = header.size();
  DRAV_CHECK((headerStrLenValue + kPreambleBytes) % kHeaderAlignment == 0);
  if (headerStrLenValue > kMaxHeaderBytes) return fail("Shape is too large");

  support::UniqueFd file(::open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file) return failOn("Failed to open for write", fileName, errno);
  unsigned char preamble[kPreambleBytes];
  std::copy(kMagic, kMagic + kMagicBytes, preamble);
  preamble[6] = 1;  // version 1.0
  preamble[7] = 0;
  // Low byte first: a header of 300 bytes is stored as 44, 1.
  preamble[8] = static_cast<unsigned char>(headerStrLenValue & 0xFF);
  preamble[9] = static_cast<unsigned char>(headerStrLenValue >> 8);
  int error = support::writeAll(file.get(), preamble, sizeof preamble);
  if (error == 0) error = support::writeAll(file.get(), header.data(), header.size());
  if (error != 0) return failOn("Failed to write file header to", fileName, error);
  if (payload != nullptr) error = support::writeAll(file.get(), payload, static_cast<size_t>(bytes));
  if (error != 0) return failOn("Failed to write file data to", fileName, error);
  // Closing can report a write error that was held back, so its result counts. Releasing the
  // descriptor first keeps the UniqueFd from closing it a second time.
  if (::close(file.release()) != 0) return failOn("Failed to write file data to", fileName, errno);
  return true;
}

}  // namespace unpy

std::string GetDumpFolder() {
  static const std::string folder;
  return folder.empty() ? std::string("./") : folder;
}

bool CpuBufferTensor::SaveToNpy(const char* fileName) const {
  // An empty tensor is handled before the allocation test, so it still gets its header without any
  // storage. A non-empty, unallocated one returns false and creates no file.
  if (mShape.Count(0) == 0) {
    return unpy::SaveTensor(nullptr, fileName, mShape.Dim(), mShape.mDims, nullptr, mDataKind);
  }
  if (!IsAllocated()) return false;
  return unpy::SaveTensor(Data(), fileName, mShape.Dim(), mShape.mDims, mStrides.mStrides, mDataKind);
}

}  // namespace drav
