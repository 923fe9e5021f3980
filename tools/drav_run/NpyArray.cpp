#include "tools/drav_run/NpyArray.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <limits>

namespace drav_run {

namespace {

constexpr size_t kMaxRank = 8;

void skipSpaces(const std::string& s, size_t& i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
}

bool readQuoted(const std::string& s, size_t& i, std::string& out) {
  skipSpaces(s, i);
  if (i >= s.size() || (s[i] != '\'' && s[i] != '"')) return false;
  const char quote = s[i++];
  const size_t end = s.find(quote, i);
  if (end == std::string::npos) return false;
  out = s.substr(i, end - i);
  i = end + 1;
  return true;
}

bool expect(const std::string& s, size_t& i, char c) {
  skipSpaces(s, i);
  if (i >= s.size() || s[i] != c) return false;
  ++i;
  return true;
}

bool readShape(const std::string& s, size_t& i, std::vector<int64_t>& shape) {
  if (!expect(s, i, '(')) return false;
  shape.clear();
  for (;;) {
    skipSpaces(s, i);
    if (i < s.size() && s[i] == ')') {
      ++i;
      return true;
    }
    if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    int64_t dim = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      if (dim > (std::numeric_limits<int32_t>::max() - 9) / 10) return false;
      dim = dim * 10 + (s[i++] - '0');
    }
    if (shape.size() == kMaxRank + 1) return false;
    shape.push_back(dim);
    skipSpaces(s, i);
    if (i < s.size() && s[i] == ',') ++i;
  }
}

drav::StorageDataKind kindOf(const std::string& descr) {
  using drav::StorageDataKind;
  if (descr.size() < 3) return StorageDataKind::Any;
  const char order = descr[0];
  const std::string type = descr.substr(1);
  const bool wide = type != "u1" && type != "i1";
  // A byte-wide type has no order; a wider one must be little-endian.
  if (wide ? order != '<' : (order != '|' && order != '<')) return StorageDataKind::Any;
  static const struct {
    const char* name;
    StorageDataKind kind;
  } kinds[] = {{"u1", StorageDataKind::U8},   {"u2", StorageDataKind::U16}, {"u4", StorageDataKind::U32},
               {"u8", StorageDataKind::U64},  {"i1", StorageDataKind::S8},  {"i2", StorageDataKind::S16},
               {"i4", StorageDataKind::S32},  {"i8", StorageDataKind::S64}, {"f2", StorageDataKind::Fp16},
               {"f4", StorageDataKind::Fp32}, {"f8", StorageDataKind::Fp64}};
  for (const auto& k : kinds) {
    if (type == k.name) return k.kind;
  }
  return StorageDataKind::Any;
}

uint32_t loadLe(const std::string& bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t b = 0; b < width; ++b)
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + b])) << (8 * b);
  return value;
}

}  // namespace

bool ParseNpyHeader(const std::string& header, std::string& descr, bool& fortran, std::vector<int64_t>& shape) {
  size_t i = 0;
  if (!expect(header, i, '{')) return false;
  bool haveDescr = false, haveOrder = false, haveShape = false;
  for (;;) {
    skipSpaces(header, i);
    if (i < header.size() && header[i] == '}') break;
    std::string key;
    if (!readQuoted(header, i, key) || !expect(header, i, ':')) return false;
    if (key == "descr" && !haveDescr) {
      if (!readQuoted(header, i, descr)) return false;
      haveDescr = true;
    } else if (key == "fortran_order" && !haveOrder) {
      skipSpaces(header, i);
      if (header.compare(i, 5, "False") == 0) {
        fortran = false;
        i += 5;
      } else if (header.compare(i, 4, "True") == 0) {
        fortran = true;
        i += 4;
      } else {
        return false;
      }
      haveOrder = true;
    } else if (key == "shape" && !haveShape) {
      if (!readShape(header, i, shape)) return false;
      haveShape = true;
    } else {
      return false;
    }
    skipSpaces(header, i);
    if (i < header.size() && header[i] == ',') ++i;
  }
  return haveDescr && haveOrder && haveShape;
}

bool ReadNpy(const std::string& path, NpyArray& array, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 10 || file.compare(0, 6, "\x93NUMPY") != 0) {
    error = "not a .npy file";
    return false;
  }
  const int major = static_cast<unsigned char>(file[6]);
  if (major < 1 || major > 3) {
    error = "unsupported .npy version " + std::to_string(major);
    return false;
  }
  const size_t lengthWidth = major == 1 ? 2 : 4;
  if (file.size() < 8 + lengthWidth) {
    error = "not a .npy file";
    return false;
  }
  const size_t headerLength = loadLe(file, 8, lengthWidth);
  const size_t dataStart = 8 + lengthWidth + headerLength;
  if (dataStart > file.size()) {
    error = "header past the end of the file";
    return false;
  }
  std::string descr;
  bool fortran = false;
  if (!ParseNpyHeader(file.substr(8 + lengthWidth, headerLength), descr, fortran, array.shape)) {
    error = "unreadable .npy header";
    return false;
  }
  if (fortran) {
    error = "Fortran order is not supported";
    return false;
  }
  if (array.shape.size() > kMaxRank) {
    error = "rank " + std::to_string(array.shape.size()) + " is above 8";
    return false;
  }
  array.dataKind = kindOf(descr);
  if (array.dataKind == drav::StorageDataKind::Any) {
    error = "unsupported dtype " + descr;
    return false;
  }
  const uint64_t elementSize = drav::GetDataKindSize(array.dataKind);
  uint64_t count = 1;
  for (const int64_t dim : array.shape) {
    if (dim != 0 && count > std::numeric_limits<uint32_t>::max() / static_cast<uint64_t>(dim)) {
      error = "array too large";
      return false;
    }
    count *= static_cast<uint64_t>(dim);
  }
  if (file.size() - dataStart != count * elementSize) {
    error = "data size does not match the shape";
    return false;
  }
  array.bytes = file.substr(dataStart);
  return true;
}

}  // namespace drav_run
