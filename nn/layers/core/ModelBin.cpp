#include "nn/layers/core/ModelBin.h"

#include <sys/types.h>

#include <cstring>
#include <vector>

#include "nn/layers/core/DataReader.h"
#include "nn/layers/core/Diagnostics.h"

namespace vorn {

namespace {

constexpr uint32_t kTagFloat16 = 0x01306B47;
constexpr uint32_t kTagInt8 = 0x000D4B38;
constexpr uint32_t kTagFloat32 = 0x0002C056;

size_t round4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

uint32_t little_endian_word(const unsigned char* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

Mat load_float32(const DataReader& reader, int n) {
  const size_t size = static_cast<size_t>(n) * 4;
  const void* borrowed = nullptr;
  if (reader.borrow_bytes(size, &borrowed) == size) return Mat(n, const_cast<void*>(borrowed), 4, nullptr);
  Mat m(n, static_cast<size_t>(4), nullptr);
  if (m.is_empty()) return m;
  const size_t got = reader.read_bytes(m.data, size);
  if (got != size) {
    diagnostic("ModelBin read weight_data failed %zd", static_cast<ssize_t>(got));
    return Mat();
  }
  return m;
}

}  // namespace

ModelBin::~ModelBin() = default;

Mat ModelBin::load_2d(int w, int h, int type) const {
  Mat m = load_1d(w * h, type);
  if (m.is_empty()) return m;
  return m.reshape(w, h, nullptr);
}

Mat ModelBin::load_3d(int w, int h, int c, int type) const {
  Mat m = load_1d(w * h * c, type);
  if (m.is_empty()) return m;
  return m.reshape(w, h, c, nullptr);
}

ModelBinFromDataReader::ModelBinFromDataReader(const DataReader& reader) : reader_(reader) {}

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
    const size_t size = round4(static_cast<size_t>(n) * 2);
    const void* borrowed = nullptr;
    if (reader_.borrow_bytes(size, &borrowed) == size)
      return Mat::from_half_array(static_cast<const uint16_t*>(borrowed), n);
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

  if (tag == kTagFloat32 || tag == 0) return load_float32(reader_, n);

  // Any other flag word: a table of 256 values and one index byte per element.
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
  for (int i = 0; i < n; ++i) out[i] = table[indexes[static_cast<size_t>(i)]];
  return m;
}

ModelBinFromMatArray::ModelBinFromMatArray(const Mat* weights) : cursor_(weights) {}

Mat ModelBinFromMatArray::load_1d(int, int) const {
  if (cursor_ == nullptr) return Mat();
  return *cursor_++;
}

}  // namespace vorn
