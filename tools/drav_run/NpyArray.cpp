/*
 * Turns a .npy file into an element kind, a shape and raw data bytes, refusing it at the first
 * part that does not fit. ReadNpy takes the prefix, the header length and the header text from one
 * input in turn. ParseNpyHeader walks that text with small helpers that share one cursor, each
 * moving it past what it accepts, so their calls must follow the order of the text. Kind and shape
 * then give the exact number of data bytes required. On failure the array may already be partly
 * filled.
 */
#include "tools/drav_run/NpyArray.h"

#include <cctype>
#include <limits>
#include <optional>

#include "nn/framework/runtime/ModelLimits.h"
#include "support/InputFile.h"

namespace drav_run {

namespace {

constexpr size_t kMaxRank = 8;
// A header holds a dtype, an order flag and at most eight dims: a length
// past this is a damaged or foreign file, not an array, and a pipe claiming
// it must not be read for gigabytes.
constexpr size_t kMaxHeaderBytes = 1 << 20;

void skipSpaces(const std::string& s, size_t& i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
}

// The text ends at the next quote of the same sort; backslash escapes are not interpreted. On
// failure the cursor may already be past the opening quote, so a caller has to give up rather than
// retry.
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

// Each pass of the loop takes one dim and a following comma, so "(5,)" gives {5} and "()" gives an
// empty shape, which ReadNpy counts as one element.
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
      // Keeps each dim within int32_t, which main.cpp narrows the dims to. The limit is 214748363,
      // so the largest dim accepted is 2147483639; for 2147483640 the prefix 214748364 is already
      // refused.
      if (dim > (std::numeric_limits<int32_t>::max() - 9) / 10) return false;
      dim = dim * 10 + (s[i++] - '0');
    }
    // A ninth dim is let through so that ReadNpy can report the rank; a tenth ends the parse,
    // which bounds the vector.
    if (shape.size() == kMaxRank + 1) return false;
    shape.push_back(dim);
    skipSpaces(s, i);
    if (i < s.size() && s[i] == ',') ++i;
  }
}

// Splits the descriptor into an order character and a type: "<f4" gives Fp32 and "|u1" gives U8,
// while ">f4" gives Any, the value ReadNpy takes as unsupported.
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

// The caller must have checked that the bytes are there, and width may be at most 4. Going through
// unsigned char stops bytes above 0x7F from being sign-extended. Bytes 76 00 (hex) give 118.
uint32_t loadLe(const std::string& bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t b = 0; b < width; ++b)
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + b])) << (8 * b);
  return value;
}

}  // namespace

// The three keys may come in any order, but each exactly once. Parsing stops at the closing brace,
// so padding after it is not examined. The output arguments may be partly set when the result is
// false.
bool ParseNpyHeader(const std::string& header, std::string& descr, bool& fortran, std::vector<int64_t>& shape) {
  size_t i = 0;
  if (!expect(header, i, '{')) return false;
  bool haveDescr = false, haveOrder = false, haveShape = false;
  for (;;) {
    skipSpaces(header, i);
    if (i < header.size() && header[i] == '}') break;
    std::string key;
    if (!readQuoted(header, i, key) || !expect(header, i, ':')) return false;
    // The have-flags send a repeated key down to the last branch, where it is refused like an
    // unknown one.
    if (key == "descr" && !haveDescr) {
      if (!readQuoted(header, i, descr)) return false;
      haveDescr = true;
    } else if (key == "fortran_order" && !haveOrder) {
      skipSpaces(header, i);
      // The cursor never passes the end of the text, so compare cannot throw; at the end it sees
      // an empty piece and fails to match.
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
  // The file is read in the order of its parts, each only as far as the
  // parts before it say: whatever its kind, a header that does not match
  // ends the read at once and the data is never taken past its shape.
  support::InputFile in;
  std::string problem;
  if (!in.open(path, problem)) {
    error = "cannot open " + path + ": " + problem;
    return false;
  }
  auto readFailed = [&] {
    error = "cannot read " + path + ": " + problem;
    return false;
  };
  std::string file;
  if (!in.append(file, 8, problem)) return readFailed();
  if (file.size() < 8 || file.compare(0, 6, "\x93NUMPY") != 0) {
    error = "not a .npy file";
    return false;
  }
  const int major = static_cast<unsigned char>(file[6]);
  if (major < 1 || major > 3) {
    error = "unsupported .npy version " + std::to_string(major);
    return false;
  }
  // Version 1 stores the header length in two bytes, versions 2 and 3 in four.
  const size_t lengthWidth = major == 1 ? 2 : 4;
  if (!in.append(file, lengthWidth, problem)) return readFailed();
  if (file.size() < 8 + lengthWidth) {
    error = "not a .npy file";
    return false;
  }
  const size_t headerLength = loadLe(file, 8, lengthWidth);
  // Where the remaining size is known, a length past the end is refused before reading; otherwise
  // the size check after the read catches it.
  const std::optional<uint64_t> left = in.sizeLeft();
  if ((left && headerLength > *left) || headerLength > kMaxHeaderBytes) {
    error = headerLength > kMaxHeaderBytes ? "header longer than " + std::to_string(kMaxHeaderBytes) + " bytes"
                                           : "header past the end of the file";
    return false;
  }
  std::string header;
  if (!in.append(header, headerLength, problem)) return readFailed();
  if (header.size() != headerLength) {
    error = "header past the end of the file";
    return false;
  }
  std::string descr;
  bool fortran = false;
  if (!ParseNpyHeader(header, descr, fortran, array.shape)) {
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
  // No operand holds more elements than a tensor may.
  uint64_t count = 1;
  // Dividing before multiplying keeps the product from overflowing. A zero dim skips the division
  // and makes the count 0. Shape (2, 3) of Fp32 gives 6 elements and 24 bytes.
  for (const int64_t dim : array.shape) {
    if (dim != 0 && count > static_cast<uint64_t>(drav::limits::kMaxTensorElements) / static_cast<uint64_t>(dim)) {
      error = "array too large";
      return false;
    }
    count *= static_cast<uint64_t>(dim);
  }
  const uint64_t dataBytes = count * elementSize;
  const std::optional<uint64_t> dataLeft = in.sizeLeft();
  if (dataLeft && *dataLeft != dataBytes) {
    error = "data size does not match the shape";
    return false;
  }
  array.bytes.clear();
  // Memory is reserved up front only when the file's size has confirmed the shape; a header alone
  // is not enough.
  if (dataLeft) array.bytes.reserve(static_cast<size_t>(dataBytes));
  bool more = false;
  // Without a known size, only reading shows a mismatch: too few bytes leave the string short, and
  // extra ones set more.
  if (!in.append(array.bytes, dataBytes, problem) || !in.hasMore(more, problem)) return readFailed();
  if (array.bytes.size() != dataBytes || more) {
    error = "data size does not match the shape";
    return false;
  }
  return true;
}

}  // namespace drav_run
