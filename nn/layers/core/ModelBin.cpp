/*
 * Reads a layer's weight arrays, either by decoding a binary stream or by handing out tensors that
 * already exist. The shaped loads check the element count, fetch a flat array through the virtual
 * load_1d and reshape it. In the stream decoder, a four-byte tag selects float16, int8, float32 or
 * a lookup table, while raw requests skip the tag. Both sources move forward with their requests,
 * so layers must ask in the order in which the arrays were stored.
 */
#include "nn/layers/core/ModelBin.h"

#include <sys/types.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "nn/layers/core/DataReader.h"
#include "nn/layers/core/Diagnostics.h"

namespace vorn {

namespace {

constexpr uint32_t kTagFloat16 = 0x01306B47;
constexpr uint32_t kTagInt8 = 0x000D4B38;
constexpr uint32_t kTagFloat32 = 0x0002C056;

// Rounds up to a multiple of four, as the float16, int8 and index payloads are padded in the
// stream: 5 becomes 8, and 8 stays 8.
size_t round4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// Built byte by byte so that the tag reads the same on any host: 47 6B 30 01 gives 0x01306B47.
uint32_t little_endian_word(const unsigned char* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

// False, with the short read's message and the size asked for, when the
// reader knows it holds fewer than `skip` + `size` bytes: nothing is allocated
// or read for an array the file cannot fill.
bool payload_present(const DataReader& reader, size_t skip, size_t size, const char* what) {
  const size_t left = reader.bytes_left();
  // `left >= skip` has to be tested first, since the unsigned subtraction would otherwise wrap to
  // a huge number. An unknown length passes, and a short stream is then caught by comparing the
  // byte count after reading.
  if (left == DataReader::kUnknownBytesLeft || (left >= skip && left - skip >= size)) return true;
  diagnostic("ModelBin read %s failed %zd (%zu bytes asked for)", what,
             static_cast<ssize_t>(left > skip ? left - skip : 0), size);
  return false;
}

Mat load_float32(const DataReader& reader, int n) {
  const size_t size = static_cast<size_t>(n) * 4;
  const void* borrowed = nullptr;
  // A full borrow replaces the read, and nothing here advances the reader afterwards, so the
  // decoder relies on borrow_bytes doing that. Any smaller result falls through to an ordinary
  // read.
  if (reader.borrow_bytes(size, &borrowed) == size) return Mat(n, const_cast<void*>(borrowed), 4, nullptr);
  if (!payload_present(reader, 0, size, "weight_data")) return Mat();
  Mat m(n, static_cast<size_t>(4), nullptr);
  if (m.is_empty()) return m;
  const size_t got = reader.read_bytes(m.data, size);
  if (got != size) {
    diagnostic("ModelBin read weight_data failed %zd", static_cast<ssize_t>(got));
    return Mat();
  }
  return m;
}

// The element count of an array of w x h x c, or -1 (with a line saying
// why) when an extent is negative or the count does not fit an int: a wrapped
// product would read another number of weights than the shape holds.
int array_elements(int w, int h, int c, int dims) {
  if (w >= 0 && h >= 0 && c >= 0) {
    const int64_t plane = static_cast<int64_t>(w) * h;  // below 2^62
    // The plane is checked before it is multiplied by `c`, which keeps the second product within
    // 64 bits as well. For 65536 x 65536 the plane is 2^32 and is refused, whereas a 32-bit
    // product would wrap to 0.
    if (plane <= INT_MAX && plane * c <= INT_MAX) return static_cast<int>(plane * c);
  }
  if (dims == 2)
    diagnostic("ModelBin array of %d x %d elements does not fit", w, h);
  else
    diagnostic("ModelBin array of %d x %d x %d elements does not fit", w, h, c);
  return -1;
}

}  // namespace

ModelBin::~ModelBin() = default;

// The shape is checked before load_1d, so a refused one consumes nothing from the source. An empty
// result is returned as it is, without reshaping.
Mat ModelBin::load_2d(int w, int h, int type) const {
  const int n = array_elements(w, h, 1, 2);
  if (n < 0) return Mat();
  Mat m = load_1d(n, type);
  if (m.is_empty()) return m;
  return m.reshape(w, h, nullptr);
}

Mat ModelBin::load_3d(int w, int h, int c, int type) const {
  const int n = array_elements(w, h, c, 3);
  if (n < 0) return Mat();
  Mat m = load_1d(n, type);
  if (m.is_empty()) return m;
  return m.reshape(w, h, c, nullptr);
}

// Only a reference is kept, so the reader must outlive this object.
ModelBinFromDataReader::ModelBinFromDataReader(const DataReader& reader) : reader_(reader) {}

// A failure after the tag has been read leaves the reader in the middle of the array. Later loads
// would start at the wrong place, so the caller should stop at the first empty result.
Mat ModelBinFromDataReader::load_1d(int n, int type) const {
  // A negative count names no array: read nothing.
  if (n < 0) return Mat();
  if (type == kRawFloat32) return load_float32(reader_, n);
  if (type != kTagged) {
    diagnostic("ModelBin load type %d not implemented", type);
    return Mat();
  }

  unsigned char flag[4];
  const size_t flag_got = reader_.read_bytes(flag, 4);
  if (flag_got != 4) {
    diagnostic("ModelBin read flag_struct failed %zd", static_cast<ssize_t>(flag_got));
    return Mat();
  }
  const uint32_t tag = little_endian_word(flag);

  if (tag == kTagFloat16) {
    // The size includes padding, but only `n` values are converted: for n = 3, 8 bytes are taken
    // and the fourth half is ignored.
    const size_t size = round4(static_cast<size_t>(n) * 2);
    const void* borrowed = nullptr;
    if (reader_.borrow_bytes(size, &borrowed) == size)
      return Mat::from_half_array(static_cast<const uint16_t*>(borrowed), n);
    if (!payload_present(reader_, 0, size, "float16_weights")) return Mat();
    std::vector<uint16_t> halves(size / 2);
    const size_t got = reader_.read_bytes(halves.data(), size);
    if (got != size) {
      diagnostic("ModelBin read float16_weights failed %zd", static_cast<ssize_t>(got));
      return Mat();
    }
    return Mat::from_half_array(halves.data(), n);
  }

  if (tag == kTagInt8) {
    const size_t size = round4(static_cast<size_t>(n));
    const void* borrowed = nullptr;
    if (reader_.borrow_bytes(size, &borrowed) == size) return Mat(n, const_cast<void*>(borrowed), 1, nullptr);
    if (!payload_present(reader_, 0, size, "int8_weights")) return Mat();
    // Read through a buffer because the padded payload can be up to three bytes longer than the
    // `n` bytes copied into the tensor.
    std::vector<unsigned char> bytes(size);
    const size_t got = reader_.read_bytes(bytes.data(), size);
    if (got != size) {
      diagnostic("ModelBin read int8_weights failed %zd", static_cast<ssize_t>(got));
      return Mat();
    }
    Mat m(n, static_cast<size_t>(1), nullptr);
    if (m.is_empty()) return m;
    std::memcpy(m.data, bytes.data(), static_cast<size_t>(n));
    return m;
  }

  // A zero tag also means plain float32, so it must be handled before the lookup table, which
  // takes every remaining value.
  if (tag == kTagFloat32 || tag == 0) return load_float32(reader_, n);

  // Any other flag word: a table of 256 values and one index byte per element.
  const size_t table_bytes = sizeof(float) * 256;
  // Both parts are checked before either is read. The reader still stands at the table, hence the
  // skip of `table_bytes` for the indexes.
  if (!payload_present(reader_, 0, table_bytes, "quantization_value") ||
      !payload_present(reader_, table_bytes, round4(static_cast<size_t>(n)), "index_array"))
    return Mat();
  Mat m(n, static_cast<size_t>(4), nullptr);
  if (m.is_empty()) return m;
  float table[256];
  const size_t table_got = reader_.read_bytes(table, sizeof table);
  if (table_got != sizeof table) {
    diagnostic("ModelBin read quantization_value failed %zd", static_cast<ssize_t>(table_got));
    return Mat();
  }
  const size_t size = round4(static_cast<size_t>(n));
  std::vector<unsigned char> indexes(size);
  const size_t got = reader_.read_bytes(indexes.data(), size);
  if (got != size) {
    diagnostic("ModelBin read index_array failed %zd", static_cast<ssize_t>(got));
    return Mat();
  }
  float* out = static_cast<float*>(m.data);
  // An index is one unsigned byte, so it cannot exceed 255 and always falls within the 256
  // entries.
  for (int i = 0; i < n; ++i) out[i] = table[indexes[static_cast<size_t>(i)]];
  return m;
}

ModelBinFromMatArray::ModelBinFromMatArray(const Mat* weights) : cursor_(weights) {}

// Ignores the count and type and returns the next tensor. The cursor advances on every call and
// has no end check, so the caller must not request more tensors than the array holds. It is
// mutable because loading is const in the interface.
Mat ModelBinFromMatArray::load_1d(int, int) const {
  if (cursor_ == nullptr) return Mat();
  return *cursor_++;
}

}  // namespace vorn
