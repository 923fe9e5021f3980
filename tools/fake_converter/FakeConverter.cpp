// The fake converter's file types and password verdicts, by content:
//  - an OLE2 compound file (D0 CF 11 E0 A1 B1 1A E1) is a 97-2003 document,
//    its kind by the name's extension: .doc 66, .ppt 130, .xls 258;
//  - a ZIP whose part names hold "word/", "ppt/" or "xl/" is a 2007 document:
//    65, 129, 257;
//  - anything else, or a file that cannot be read, is 0.
// Passwords: a file holding the text "FAKEPWD=<password>\n" asks for that
// password. XlsPwdVerify answers 0x4000 (16384) for a file without one,
// 0x4001 for the right password, 0x4002 for a wrong one, 0x4003 for a file it
// cannot read.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr unsigned char kOle2[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool readAll(const char* path, std::string& bytes) {
  if (!path) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

bool endsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
  return true;
}

int typeOf(const char* path) {
  std::string bytes;
  if (!readAll(path, bytes)) return 0;
  if (bytes.size() >= sizeof kOle2 && std::memcmp(bytes.data(), kOle2, sizeof kOle2) == 0) {
    const std::string name = path;
    if (endsWith(name, ".doc")) return 66;
    if (endsWith(name, ".ppt")) return 130;
    if (endsWith(name, ".xls")) return 258;
    return 0;
  }
  if (bytes.compare(0, 4, "PK\x03\x04") == 0) {
    if (bytes.find("word/") != std::string::npos) return 65;
    if (bytes.find("ppt/") != std::string::npos) return 129;
    if (bytes.find("xl/") != std::string::npos) return 257;
  }
  return 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int getOfficeFileType(const char* path, const char*, const char*) {
  return typeOf(path);
}

__attribute__((visibility("default"))) int XlsPwdVerify(const char* path, const char* password, const char*) {
  std::string bytes;
  if (!readAll(path, bytes)) return 0x4003;
  const size_t at = bytes.find("FAKEPWD=");
  if (at == std::string::npos) return 0x4000;
  const size_t end = bytes.find('\n', at);
  const std::string wanted = bytes.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8);
  return password && wanted == password ? 0x4001 : 0x4002;
}

}  // extern "C"
