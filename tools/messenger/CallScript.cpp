/*
 * Turns script tokens into steps for the messenger to carry out, and turns reply text back into
 * readable form. splitLine cuts a line into tokens; parseSteps reads them left to right and, for a
 * call, writes the operation name and then its typed arguments into one cereal binary archive,
 * whose bytes become the step's request. describeReply goes the other way: base64 to bytes, then
 * error code, message and a value read as the named type. The bytes carry no type marks, so order
 * and width must match on both ends.
 */
#include "tools/messenger/CallScript.h"

#include <cereal/archives/binary.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "base/rpc/Archive.h"
#include "support/TextConv.h"
#include "tools/messenger/WireCodec.h"
#include "support/Hex.h"

namespace messenger {
namespace {

struct SizePair {
  int32_t width = 0, height = 0;
  template <class A>
  void serialize(A& ar) {
    ar(width, height);
  }
};

// The order inside serialize is the wire order: text, format, then the two coordinates. Swapping
// fields there changes how a reply is read.
struct ScanItem {
  std::string data;
  int32_t format = 0;
  double x = 0, y = 0;
  template <class A>
  void serialize(A& ar) {
    ar(data, format, x, y);
  }
};

using support::hexDigitValue;

std::optional<std::string> fromHex(const std::string& h) { return support::decodeHex(h); }

std::string toHex(const std::string& s) { return support::encodeHexLower(s); }

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape counts only when both hex digits are present: "%41" gives "A", while "%4" and
    // "%zz" stay as typed.
    if (s[i] == '%' && i + 2 < s.size() && hexDigitValue(s[i + 1]) >= 0 && hexDigitValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexDigitValue(s[i + 1]) * 16 + hexDigitValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A whole number within [low, high]; one that does not fit is refused, never
// wrapped or saturated into another value.
bool parseNumber(const std::string& text, long long& out, long long low = LLONG_MIN, long long high = LLONG_MAX) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 lets the prefix pick the radix: "0x10" is 16 and "010" is 8. Overflow shows only in
  // errno, so it is cleared first; a leftover ERANGE would refuse a good number.
  out = std::strtoll(text.c_str(), &end, 0);
  return *end == '\0' && errno != ERANGE && out >= low && out <= high;
}

// No request can carry more than the transport takes.
constexpr long long kMaxGeneratedString = 64LL * 1024 * 1024;

// Appends one typed argument to the archive.
bool writeArg(cereal::BinaryOutputArchive& ar, const std::string& token, std::string& error) {
  auto colon = token.find(':');
  // The type is exactly one letter, so the colon must sit at index 1; a token with no colon gives
  // npos and fails here too.
  if (colon != 1) {
    error = "argument without a type: " + token;
    return false;
  }
  const char type = token[0];
  const std::string v = token.substr(2);
  long long n = 0;
  switch (type) {
    case 's':
      ar(unescape(v));
      return true;
    case 'w': {
      ar(support::utf8ToUtf16(unescape(v)));
      return true;
    }
    case 'S': {
      // The limit is checked before the string is allocated. The letters cycle through the
      // alphabet, so S:28 ends in "zab" and a lost or shifted piece shows up in the hash.
      if (!parseNumber(v, n, 0, kMaxGeneratedString)) break;
      std::string s(static_cast<size_t>(n), 'a');
      for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
      ar(s);
      return true;
    }
    case 'i':
      if (!parseNumber(v, n, INT32_MIN, INT32_MAX)) break;
      ar(static_cast<int32_t>(n));
      return true;
    case 'u':
    case 'h':
      // Negative values stand for their 32-bit pattern, as in C.
      if (!parseNumber(v, n, INT32_MIN, UINT32_MAX)) break;
      ar(static_cast<uint32_t>(n));
      return true;
    case 'l':
      if (!parseNumber(v, n)) break;
      ar(static_cast<int64_t>(n));
      return true;
    case 'b':
      ar(v == "1" || v == "true");
      return true;
    case 'f':
      ar(std::strtof(v.c_str(), nullptr));
      return true;
    case 'd':
      ar(std::strtod(v.c_str(), nullptr));
      return true;
    case 'z': {
      SizePair p;
      if (std::sscanf(v.c_str(), "%dx%d", &p.width, &p.height) != 2) break;
      ar(p);
      return true;
    }
    case 'y': {
      auto bytes = fromHex(v);
      if (!bytes) break;
      ar(std::vector<uint8_t>(bytes->begin(), bytes->end()));
      return true;
    }
    default:
      break;
  }
  // Reached by an unknown type letter and by each value refused above. Those cases break before
  // writing, so the refused argument leaves no bytes in the archive.
  error = "bad argument: " + token;
  return false;
}

}  // namespace

// Multiplication wraps modulo 2^32, as the hash requires. Reading the bytes as unsigned keeps
// values from 0x80 up from being sign-extended into the upper bits.
uint32_t fnv1a(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

std::string printable(const std::string& s) {
  auto quote = [](const std::string& t) {
    std::string out = "\"";
    for (unsigned char c : t) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20 || c >= 0x7f) {
        // Room for the backslash, the x, two digits and the terminating zero: a newline becomes
        // \x0a.
        char b[5];
        std::snprintf(b, sizeof b, "\\x%02x", c);
        out += b;
      } else {
        out += static_cast<char>(c);
      }
    }
    return out + "\"";
  };
  // Up to 120 bytes are shown whole. A longer string shows its first 32, and the length and hash
  // in the tail still tell apart two strings that start alike.
  if (s.size() <= 120) return quote(s);
  char tail[64];
  std::snprintf(tail, sizeof tail, "... (%zu bytes, fnv1a %08x)", s.size(), fnv1a(s));
  return quote(s.substr(0, 32)) + tail;
}

// Runs of blanks yield no empty tokens, and there is no quoting: a space inside an argument has to
// be written as %20.
std::vector<std::string> splitLine(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string t;
  while (in >> t) out.push_back(t);
  return out;
}

// All or nothing: one bad token discards the steps already built. Each branch moves i past what it
// consumed, which is what ends the loop.
std::optional<std::vector<Step>> parseSteps(const std::vector<std::string>& tokens, std::string& error) {
  std::vector<Step> steps;
  size_t i = 0;
  while (i < tokens.size()) {
    const std::string& t = tokens[i];
    if (t.rfind("#raw:", 0) == 0) {
      auto bytes = fromHex(t.substr(5));
      if (!bytes) {
        error = "bad hex: " + t;
        return std::nullopt;
      }
      steps.push_back({Step::Raw, "", "", *bytes, 0});
      ++i;
    } else if (t.rfind("#sleep:", 0) == 0) {
      steps.push_back({Step::Sleep, "", "", "", std::atoi(t.c_str() + 7)});
      ++i;
    } else if (t.rfind("#truncate:", 0) == 0) {
      char* end = nullptr;
      errno = 0;
      const unsigned long long bytes = std::strtoull(t.c_str() + 10, &end, 10);
      // The size starts at index 10, so a length of 10 means no digits. The minus sign is refused
      // by hand because strtoull accepts it and returns the negated value as a huge unsigned
      // number.
      if (t.size() == 10 || *end != '\0' || errno != 0 || t[10] == '-') {
        error = "bad size: " + t;
        return std::nullopt;
      }
      Step s;
      s.kind = Step::Truncate;
      s.bytes = bytes;
      steps.push_back(s);
      ++i;
    } else if (t.rfind("#await:", 0) == 0) {
      steps.push_back({Step::Await, t.substr(7), "", "", 0});
      ++i;
    } else if (t == "#wait_exit") {
      steps.push_back({Step::WaitExit, "", "", "", 0});
      ++i;
    } else if (t.size() > 1 && t[0] == '@') {
      Step s;
      auto eq = t.find('=');
      // For "@Foo=int" eq is 4, so the name is the 3 characters after the @ and the result is
      // "int". Without an equals sign the result keeps its default, "void".
      s.name = t.substr(1, eq == std::string::npos ? std::string::npos : eq - 1);
      if (eq != std::string::npos) s.result = t.substr(eq + 1);
      // The inner block destroys the archive before the stream's bytes are taken, so nothing can
      // still be pending in it.
      std::ostringstream os;
      {
        cereal::BinaryOutputArchive ar(os);
        ar(s.name);
        // Starts after the @ token and stops at the next token beginning with @ or #, leaving i
        // there for the outer loop. An argument's text may still begin with either sign, since its
        // type letter comes first.
        for (++i; i < tokens.size() && tokens[i][0] != '@' && tokens[i][0] != '#'; ++i)
          if (!writeArg(ar, tokens[i], error)) return std::nullopt;
      }
      s.request = os.str();
      steps.push_back(std::move(s));
    } else {
      error = "expected @NAME or #command: " + t;
      return std::nullopt;
    }
  }
  return steps;
}

std::string describeReply(const std::string& text, const std::string& result) {
  auto bytes = base64Decode(text);
  if (!bytes) return "unreadable reply text " + printable(text);
  // The project's archive checks every count against the bytes left before it
  // allocates: a reply that lies about a size is cut short, not gigabytes.
  rpc::InputArchive ar(bytes->data(), bytes->size());
  try {
    int16_t code = 0;
    std::string msg;
    ar(code, msg);
    std::string out = "errCode=" + std::to_string(code) + " errMsg=" + printable(msg);
    // With a non-zero code the text ends here and no value is read.
    if (code != 0) return out;
    out += " value=";
    // The argument only selects the type; its value is overwritten from the archive. An int8_t is
    // promoted by to_string and so prints as a number, not a character.
    auto number = [&ar]<class T>(T v) {
      ar(v);
      return std::to_string(v);
    };
    if (result == "void") {
      out += "void(" + number(int8_t{}) + ")";
    } else if (result == "string") {
      std::string v;
      ar(v);
      out += printable(v);
    } else if (result == "int") {
      out += number(int32_t{});
    } else if (result == "uint") {
      out += number(uint32_t{});
    } else if (result == "int64") {
      out += number(int64_t{});
    } else if (result == "bool") {
      bool v;
      ar(v);
      out += v ? "true" : "false";
    } else if (result == "float") {
      out += number(float{});
    } else if (result == "double") {
      out += number(double{});
    } else if (result == "qrscan") {
      std::vector<ScanItem> items;
      ar(items);
      out += "[";
      for (const auto& it : items)
        out += "{" + printable(it.data) + " " + std::to_string(it.format) + " " + std::to_string(it.x) + " " +
               std::to_string(it.y) + "}";
      out += "]";
    } else {
      // Taken for "raw" and for any result name not listed above: the dump begins where reading
      // the code and message left off.
      out += toHex(bytes->substr(ar.position()));
    }
    return out;
  } catch (const std::exception& e) {
    // The fields decoded before the failure are dropped with the local text; only the reason is
    // returned.
    return std::string("reply cut short: ") + e.what();
  }
}

}  // namespace messenger
