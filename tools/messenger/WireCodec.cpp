/*
 * Builds and reads the byte layouts of RPC requests and replies, and converts bytes to and from
 * Base64 text. Encoding goes through archive, which writes values back to back with no framing, so
 * records can be joined by plain concatenation. Decoding checks a string's count with stringFits
 * before cereal reads it, and gives nullopt when the count does not fit.
 */
#include "tools/messenger/WireCodec.h"

#include <openssl/evp.h>

#include <cereal/archives/binary.hpp>
#include <cereal/types/string.hpp>
#include <sstream>
#include <vector>

namespace messenger {

namespace {

template <class... T>
std::string archive(const T&... v) {
  std::ostringstream os;
  {
    cereal::BinaryOutputArchive ar(os);
    ar(v...);
  }
  return os.str();
}

// cereal sizes a string to the count it reads before reading it: check the count
// first, so that a lying request costs nothing.
bool stringFits(std::istream& in, size_t size) {
  auto pos = static_cast<size_t>(in.tellg());
  if (pos + 8 > size) return false;
  unsigned char b[8];
  in.read(reinterpret_cast<char*>(b), 8);
  // Rewound so that cereal reads the same count again.
  in.seekg(static_cast<std::streamoff>(pos));
  uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = (n << 8) | b[i];
  // Subtracting on this side keeps a huge n from overflowing: 12 bytes with pos 0 leave room for
  // 4.
  return n <= size - pos - 8;
}

}  // namespace

std::string base64Encode(const std::string& bytes) {
  // Four characters per started group of three bytes, plus the NUL that EVP_EncodeBlock writes: 5
  // bytes need 8 + 1.
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n));
}

std::optional<std::string> base64Decode(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  size_t pad = 0;
  // EVP_DecodeBlock counts padding as decoded bytes: "aGk=" gives n = 3, and its one '=' cuts that
  // to the 2 bytes of "hi".
  for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && pad < 2; --i) ++pad;
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n) - pad);
}

// A 2-byte code and the empty text's 8-byte count put 10 bytes before the value.
std::string okReply(const std::string& valueBytes) { return archive(int16_t{0}, std::string()) + valueBytes; }

std::string failedReply(int16_t code, const std::string& text) { return archive(code, text); }

std::string stringValue(const std::string& s) { return archive(s); }

std::string voidValue() { return archive(int8_t{0}); }

std::optional<std::pair<std::string, size_t>> requestName(const std::string& request) {
  std::istringstream in(request);
  if (!stringFits(in, request.size())) return std::nullopt;
  try {
    cereal::BinaryInputArchive ar(in);
    std::string name;
    ar(name);
    // The position after the name is where the arguments start: 8 + 2 = 10 for "hi".
    return std::make_pair(name, static_cast<size_t>(in.tellg()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::pair<std::string, std::string>> twoStrings(const std::string& bytes) {
  std::istringstream in(bytes);
  try {
    cereal::BinaryInputArchive ar(in);
    std::string a, b;
    if (!stringFits(in, bytes.size())) return std::nullopt;
    ar(a);
    // Checked again from where the first string ended. Bytes after the second string are ignored.
    if (!stringFits(in, bytes.size())) return std::nullopt;
    ar(b);
    return std::make_pair(a, b);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace messenger
