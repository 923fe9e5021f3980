// The binary archive of RPC requests and replies: a plain concatenation of
// values, little-endian, no header, tags, alignment or terminators.
//
//   bool 1 byte; integers and floats by their size; size pair = width, height
//   as int; narrow string / byte vector = u64 count + bytes; wide string =
//   u64 count of UTF-16 units + 2 bytes each; vector of records = u64 count +
//   each element; record = its fields in order (a `serialize(Archive&)` member
//   that calls `ar(field1, field2, ...)`, which also serves other archives).
//
// The reader checks every count against the bytes left before it allocates, so
// a request that lies about its sizes costs nothing but an ArchiveError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace rpc {

// A read past the end of the archive.
class ArchiveError : public std::runtime_error {
 public:
  ArchiveError(size_t wanted, size_t left);
};

// Width and height as two ints.
struct SizePair {
  int32_t width = 0;
  int32_t height = 0;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(width, height);
  }
  bool operator==(const SizePair&) const = default;
};

// A window handle crosses processes as its 32-bit value.
using WindowHandle = uint32_t;

namespace detail {
// The unsigned integer whose little-endian bytes carry a T (a float by its bits).
template <class T>
using WireBits = std::make_unsigned_t<
    std::conditional_t<std::is_floating_point_v<T>, std::conditional_t<sizeof(T) == 4, int32_t, int64_t>, T>>;
// Vectors of these cross as their bytes, copied whole (grey images travel so).
template <class T>
inline constexpr bool kIsByte = std::is_same_v<T, uint8_t> || std::is_same_v<T, char> || std::is_same_v<T, int8_t>;
}  // namespace detail

template <class T>
concept ArchiveRecord = requires(T& t) { t.serialize(std::declval<class OutputArchive&>()); };

class OutputArchive {
 public:
  explicit OutputArchive(std::string& out) : out_(out) {}

  template <class... T>
  OutputArchive& operator()(const T&... values) {
    (write(values), ...);
    return *this;
  }

  void writeBytes(const void* p, size_t n) { out_.append(static_cast<const char*>(p), n); }

 private:
  template <class T>
    requires std::is_arithmetic_v<T>
  void write(T v) {
    if constexpr (std::is_same_v<T, bool>) {
      out_ += static_cast<char>(v ? 1 : 0);
    } else {
      detail::WireBits<T> u;
      std::memcpy(&u, &v, sizeof u);
      for (size_t i = 0; i < sizeof u; ++i) out_ += static_cast<char>(static_cast<unsigned char>(u >> (8 * i)));
    }
  }
  void write(const std::string& s) {
    write(static_cast<uint64_t>(s.size()));
    writeBytes(s.data(), s.size());
  }
  void write(const std::u16string& s) {
    write(static_cast<uint64_t>(s.size()));
    for (char16_t c : s) write(static_cast<uint16_t>(c));
  }
  template <class T>
  void write(const std::vector<T>& v) {
    write(static_cast<uint64_t>(v.size()));
    if constexpr (detail::kIsByte<T>)
      writeBytes(v.data(), v.size());
    else
      for (const T& e : v) write(e);
  }
  template <ArchiveRecord T>
  void write(const T& record) {
    // Records describe their fields once, for reading and writing alike.
    const_cast<T&>(record).serialize(*this);
  }

  std::string& out_;
};

class InputArchive {
 public:
  InputArchive(const void* data, size_t size) : p_(static_cast<const unsigned char*>(data)), size_(size) {}

  template <class... T>
  InputArchive& operator()(T&... values) {
    (read(values), ...);
    return *this;
  }

  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }

 private:
  void need(size_t n) const {
    if (n > size_ - pos_) throw ArchiveError(n, size_ - pos_);
  }
  // A count that says more elements of `unit` bytes follow than bytes are left.
  uint64_t readCount(size_t unit) {
    uint64_t n;
    read(n);
    if (n > remaining() / unit) throw ArchiveError(n > SIZE_MAX / unit ? SIZE_MAX : static_cast<size_t>(n) * unit,
                                                   remaining());
    return n;
  }

  template <class T>
    requires std::is_arithmetic_v<T>
  void read(T& v) {
    need(sizeof(T));
    if constexpr (std::is_same_v<T, bool>) {
      v = p_[pos_] != 0;
    } else {
      using U = detail::WireBits<T>;
      U u = 0;
      for (size_t i = 0; i < sizeof u; ++i) u |= static_cast<U>(static_cast<U>(p_[pos_ + i]) << (8 * i));
      std::memcpy(&v, &u, sizeof v);
    }
    pos_ += sizeof(T);
  }
  void read(std::string& s) {
    auto n = static_cast<size_t>(readCount(1));
    s.assign(reinterpret_cast<const char*>(p_ + pos_), n);
    pos_ += n;
  }
  void read(std::u16string& s) {
    auto n = static_cast<size_t>(readCount(2));
    s.resize(n);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char16_t>(p_[pos_ + 2 * i] | (p_[pos_ + 2 * i + 1] << 8));
    pos_ += 2 * n;
  }
  template <class T>
  void read(std::vector<T>& v) {
    if constexpr (detail::kIsByte<T>) {
      auto n = static_cast<size_t>(readCount(1));
      v.resize(n);
      if (n > 0) std::memcpy(v.data(), p_ + pos_, n);
      pos_ += n;
    } else if constexpr (std::is_arithmetic_v<T>) {
      auto n = static_cast<size_t>(readCount(std::is_same_v<T, bool> ? 1 : sizeof(T)));
      v.resize(n);
      for (size_t i = 0; i < n; ++i) {
        T x;
        read(x);
        v[i] = x;
      }
    } else {
      // Every element takes at least one byte; grow as elements arrive.
      auto n = static_cast<size_t>(readCount(1));
      v.clear();
      for (size_t i = 0; i < n; ++i) read(v.emplace_back());
    }
  }
  template <ArchiveRecord T>
  void read(T& record) {
    record.serialize(*this);
  }

  const unsigned char* p_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace rpc
