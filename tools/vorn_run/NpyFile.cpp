/*
 * Turns .npy files into tensors and back. Reading goes strictly forward through preamble, header
 * length, header text and values, and each part is checked before its numbers steer the next read;
 * the caller's tensor is assigned only after the last check. Writing builds the whole header
 * first, then sends header and values to a replacement file that is committed last. Both
 * directions map between the file's order, where depth is outside channel, and the tensor's, where
 * each channel holds its own depth planes.
 */
#include "tools/vorn_run/NpyFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/InputFile.h"
#include "support/ReplacementFile.h"

namespace vorn_run {

namespace {

constexpr char kMagic[] = "\x93NUMPY";
constexpr size_t kMagicLength = 6;

// The value text of `key` in the header dictionary, up to the next
// top-level comma or closing brace.
bool dictionary_value(const std::string& header, const std::string& key, std::string& value) {
  // The quotes are part of the search, so a key matches only as a whole quoted word, in either
  // quote style.
  const std::string quoted1 = "'" + key + "'";
  const std::string quoted2 = "\"" + key + "\"";
  size_t at = header.find(quoted1);
  size_t length = quoted1.size();
  if (at == std::string::npos) {
    at = header.find(quoted2);
    length = quoted2.size();
  }
  if (at == std::string::npos) return false;
  size_t pos = header.find(':', at + length);
  if (pos == std::string::npos) return false;
  ++pos;
  while (pos < header.size() && header[pos] == ' ') ++pos;
  // Commas inside parentheses belong to the value: in "(2, 3), }" the comma at depth 1 is passed
  // over and the one at depth 0 ends it, giving "(2, 3)".
  int depth = 0;
  size_t end = pos;
  for (; end < header.size(); ++end) {
    const char ch = header[end];
    if (ch == '(') ++depth;
    if (ch == ')') --depth;
    if (depth == 0 && (ch == ',' || ch == '}')) break;
    if (depth < 0) return false;
  }
  value = header.substr(pos, end - pos);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return true;
}

// Blanks and commas both just separate, so "(3,)" gives one extent; "()" succeeds with an empty
// list, which read_npy refuses.
bool parse_shape(const std::string& text, std::vector<long long>& shape) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
  shape.clear();
  size_t pos = 1;
  while (pos < text.size() - 1) {
    while (pos < text.size() - 1 && (text[pos] == ' ' || text[pos] == ',')) ++pos;
    if (pos >= text.size() - 1) break;
    long long v = 0;
    size_t digits = 0;
    while (pos < text.size() - 1 && text[pos] >= '0' && text[pos] <= '9') {
      v = v * 10 + (text[pos] - '0');
      // Tested after each digit, so v cannot overflow and each extent fits an int.
      if (v > 0x7fffffff) return false;
      ++pos;
      ++digits;
    }
    // A character such as a minus sign stops the digit loop without moving pos; without this
    // return the outer loop would not end.
    if (digits == 0) return false;
    shape.push_back(v);
  }
  return true;
}

}  // namespace

bool read_npy(const std::string& path, vorn::Mat& out, std::string& error) {
  // Read part by part, each only as far as the parts before it say, so that
  // a pipe or a device is read no further than a regular file would be.
  support::InputFile in;
  std::string problem;
  if (!in.open(path, problem)) {
    error = "cannot open " + path + ": " + problem;
    return false;
  }
  auto read_failed = [&] {
    error = "cannot read " + path + ": " + problem;
    return false;
  };
  std::string preamble;
  if (!in.append(preamble, 8, problem)) return read_failed();
  // append can succeed with fewer bytes when the input ends, so the size is tested before memcmp
  // reads six of them.
  if (preamble.size() != 8 || std::memcmp(preamble.data(), kMagic, kMagicLength) != 0) {
    error = path + " is not a NumPy file";
    return false;
  }
  const int major = static_cast<unsigned char>(preamble[6]);
  size_t header_length = 0;
  if (major == 1 || major == 2 || major == 3) {
    const size_t width = major == 1 ? 2 : 4;
    std::string length;
    if (!in.append(length, width, problem)) return read_failed();
    if (length.size() != width) {
      error = path + ": header cut short";
      return false;
    }
    // Little-endian: bytes 118 and 0 give 118. The unsigned cast keeps a byte of 0x80 or more from
    // setting the higher bits.
    for (size_t b = 0; b < width; ++b)
      header_length |= static_cast<size_t>(static_cast<unsigned char>(length[b])) << (8 * b);
    if (header_length > (1u << 20)) {
      error = path + ": header too long";
      return false;
    }
  } else {
    error = path + ": unknown NumPy format version";
    return false;
  }
  std::string header;
  if (!in.append(header, header_length, problem)) return read_failed();
  if (header.size() != header_length) {
    error = path + ": header cut short";
    return false;
  }
  std::string descr, order, shape_text;
  if (!dictionary_value(header, "descr", descr) || !dictionary_value(header, "fortran_order", order) ||
      !dictionary_value(header, "shape", shape_text)) {
    error = path + ": unreadable header";
    return false;
  }
  if (descr != "'<f4'" && descr != "\"<f4\"") {
    error = path + ": not a float32 array (" + descr + ")";
    return false;
  }
  if (order != "False") {
    error = path + ": Fortran order is not supported";
    return false;
  }
  std::vector<long long> shape;
  if (!parse_shape(shape_text, shape) || shape.empty() || shape.size() > 4) {
    error = path + ": the array must have 1 to 4 dimensions";
    return false;
  }
  long long count = 1;
  for (long long extent : shape) {
    // This also refuses the (0,) files that write_npy makes for empty tensors.
    if (extent == 0) {
      error = path + ": the array is empty";
      return false;
    }
    // The count is at most 2^31 before this and an extent is below 2^31, so the product fits in
    // long long.
    count *= extent;
    if (count > (1ll << 31)) {
      error = path + ": the array is too large";
      return false;
    }
  }
  // The claimed size is held against what a regular file has left before
  // anything is allocated: a header of a few bytes must not make the tool
  // allocate and touch gigabytes for a body it does not have. A pipe cannot
  // tell: its body is taken in pieces as it comes, up to the claimed size.
  const unsigned long long wanted = static_cast<unsigned long long>(count) * 4;
  const std::optional<uint64_t> left = in.sizeLeft();
  if (left && *left < wanted) {
    error = path + ": data cut short: " + std::to_string(*left) + " of " + std::to_string(wanted) + " bytes";
    return false;
  }
  std::string body;
  if (left) body.reserve(static_cast<size_t>(wanted));
  if (!in.append(body, wanted, problem)) return read_failed();
  if (body.size() != wanted) {
    error = path + ": data cut short: " + std::to_string(body.size()) + " of " + std::to_string(wanted) + " bytes";
    return false;
  }
  const char* values = body.data();
  const int dims = static_cast<int>(shape.size());
  // Extents the shape lacks stay 1, so one copy loop serves each rank: shape (3, 4) becomes one
  // channel with one plane of 12 values.
  int w = 1, h = 1, d = 1, c = 1;
  if (dims == 1) w = static_cast<int>(shape[0]);
  if (dims == 2) h = static_cast<int>(shape[0]), w = static_cast<int>(shape[1]);
  if (dims == 3) c = static_cast<int>(shape[0]), h = static_cast<int>(shape[1]), w = static_cast<int>(shape[2]);
  if (dims == 4)
    d = static_cast<int>(shape[0]), c = static_cast<int>(shape[1]), h = static_cast<int>(shape[2]),
    w = static_cast<int>(shape[3]);
  vorn::Mat m;
  if (dims == 1) m.create(w, 4u, nullptr);
  if (dims == 2) m.create(w, h, 4u, nullptr);
  if (dims == 3) m.create(w, h, c, 4u, nullptr);
  if (dims == 4) m.create(w, h, d, c, 4u, nullptr);
  if (m.is_empty()) {
    error = path + ": out of memory";
    return false;
  }
  const size_t plane = static_cast<size_t>(w) * h;
  // With d = 2 and c = 3, the step z = 1, q = 2 takes file plane 1 * 3 + 2 = 5 and puts it second
  // in channel 2. The channel offset counts floats and the file offset counts bytes, hence the
  // factor 4 on one side only.
  for (int q = 0; q < c; ++q) {
    float* channel = reinterpret_cast<float*>(m.channel_data(q));
    for (int z = 0; z < d; ++z)
      std::memcpy(channel + static_cast<size_t>(z) * plane, values + (static_cast<size_t>(z) * c + q) * plane * 4,
                  plane * 4);
  }
  out = m;
  return true;
}

bool write_npy(const std::string& path, const vorn::Mat& tensor, std::string& error) {
  // A layer's "nothing" (no detection) is an empty tensor: no values.
  const bool empty = tensor.is_empty();
  if (!empty && (tensor.elem_bytes != 4 || tensor.pack_count != 1 || tensor.ndims < 1 || tensor.ndims > 4)) {
    error = "not an unpacked float32 tensor";
    return false;
  }
  // A depth of 0 keeps the write loop from running for an empty tensor, whatever its other extents
  // say.
  const int w = tensor.w, h = tensor.h, d = empty ? 0 : tensor.d, c = tensor.c;
  std::string shape;
  switch (tensor.ndims) {
    case 1:
      shape = "(" + std::to_string(w) + ",)";
      break;
    case 2:
      shape = "(" + std::to_string(h) + ", " + std::to_string(w) + ")";
      break;
    case 3:
      shape = "(" + std::to_string(c) + ", " + std::to_string(h) + ", " + std::to_string(w) + ")";
      break;
    default:
      shape = "(" + std::to_string(d) + ", " + std::to_string(c) + ", " + std::to_string(h) + ", " +
              std::to_string(w) + ")";
      break;
  }
  if (empty) shape = "(0,)";
  std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': " + shape + ", }";
  // Magic, version, length and header padded with spaces and a newline to a
  // multiple of 64 bytes, as NumPy writes it.
  const size_t unpadded = kMagicLength + 2 + 2 + header.size() + 1;
  header.append((64 - unpadded % 64) % 64, ' ');
  header.push_back('\n');
  // A write that fails part way leaves an existing file as it was.
  support::ReplacementFile file(path);
  std::string problem;
  if (!file.open(problem)) {
    error = "cannot create " + path + ": " + problem;
    return false;
  }
  std::ofstream out(file.writePath(), std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  out.write(kMagic, kMagicLength);
  const char version[2] = {1, 0};
  out.write(version, 2);
  // The length counts padding and newline, 118 in that example, low byte first.
  const char length[2] = {static_cast<char>(header.size() & 0xff), static_cast<char>(header.size() >> 8)};
  out.write(length, 2);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  const size_t plane = static_cast<size_t>(w) * h;
  for (int z = 0; z < d; ++z)
    for (int q = 0; q < c; ++q)
      out.write(reinterpret_cast<const char*>(tensor.channel_data(q) + static_cast<size_t>(z) * plane * 4),
                static_cast<std::streamsize>(plane * 4));
  // Closing flushes the buffer, and an error from an earlier write stays set in the stream, so the
  // one test after it covers them all. It must come before commit, which would otherwise put an
  // incomplete file in place.
  out.close();
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  if (!file.commit(problem)) {
    error = "cannot write " + path + ": " + problem;
    return false;
  }
  return true;
}

}  // namespace vorn_run
