// The portable binary archive byte for byte, its refusals, and round trips
// against an independent coder in Python (testing/rk_archive.py).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "media/multiprocess/RkArchiveException.h"
#include "media/multiprocess/RkPortableBinaryDeserialize.h"
#include "media/multiprocess/RkPortableBinarySerialize.h"
#include "media/multiprocess/testing/PipePeer.h"
#include "support/Hex.h"
#include "support/testing/RunProcess.h"

namespace {

// The 27-byte header every archive starts with.
const std::string kHeaderHex = "0116" + support::encodeHexLower("serialization::archive") + "011100";

std::string hexOf(const std::string& bytes) { return support::encodeHexLower(bytes); }

std::string bytesOf(const std::string& hex) { return support::decodeHex(hex).value(); }

// One archive holding what `save` writes.
std::string archive(const std::function<void(RkPortableBinarySerialize&)>& save) {
  std::string out;
  RkPortableBinarySerialize a(out);
  save(a);
  return out;
}

TEST(RkPortableBinaryArchive, WritesEveryValueAsTheWireHasIt) {
  EXPECT_EQ(hexOf(archive([](auto&) {})), kHeaderHex);
  EXPECT_EQ(kHeaderHex.size() / 2, 27u);
  struct Case {
    const char* what;
    void (*save)(RkPortableBinarySerialize&);
    std::string body;
  } cases[] = {
      {"0", [](auto& a) { a.SaveInt32(0); }, "00"},
      {"1", [](auto& a) { a.SaveInt32(1); }, "0101"},
      {"-1", [](auto& a) { a.SaveInt32(-1); }, "ff01"},
      {"22", [](auto& a) { a.SaveInt32(22); }, "0116"},
      {"300", [](auto& a) { a.SaveInt32(300); }, "022c01"},
      {"-300", [](auto& a) { a.SaveInt16(-300); }, "fe2c01"},
      {"2^31 unsigned", [](auto& a) { a.SaveUInt32(2147483648u); }, "0400000080"},
      {"-2^63", [](auto& a) { a.SaveInt64(INT64_MIN); }, "f80000000000000080"},
      {"2^63+1 unsigned", [](auto& a) { a.SaveUInt64(0x8000000000000001ull); }, "f8ffffffffffffff7f"},
      {"u16 65535", [](auto& a) { a.SaveUInt16(65535); }, "02ffff"},
      {"true", [](auto& a) { a.SaveBool(true); }, "0101"},
      {"false", [](auto& a) { a.SaveBool(false); }, "00"},
      {"1.0f", [](auto& a) { a.SaveFloat(1.0f); }, "0000803f"},
      {"abc", [](auto& a) { a.SaveString("abc"); }, "0103616263"},
      {"empty string", [](auto& a) { a.SaveString(""); }, "00"},
      {"wide ab", [](auto& a) { a.SaveWString(u"ab"); }, "0161016200"},
      {"wide beyond 8 bits", [](auto& a) { a.SaveWString(u"\u20ac"); }, "02ac2000"},
      {"int sequence",
       [](auto& a) {
         a.SaveInt32Sequence({1, -1});
       },
       "01020101ff01"},
      {"string sequence",
       [](auto& a) {
         a.SaveStringSequence({"a", ""});
       },
       "0102010161"
       "00"},
      {"rectangle",
       [](auto& a) {
         a.SaveRect({1, 2, 3, 4});
       },
       "0101010201030104"},
  };
  for (const auto& c : cases) EXPECT_EQ(hexOf(archive(c.save)), kHeaderHex + c.body) << c.what;
}

TEST(RkPortableBinaryArchive, ReadsEveryValueBack) {
  struct Case {
    std::string bytes;
    std::string (*load)(RkPortableBinaryDeserialize&);
    std::string expected;
  } cases[] = {
      {"0105", [](auto& a) { return std::to_string(a.LoadInt32()); }, "5"},
      {"ff01", [](auto& a) { return std::to_string(a.LoadInt64()); }, "-1"},
      {"fe2c01", [](auto& a) { return std::to_string(a.LoadInt16()); }, "-300"},
      {"f80000000000000080", [](auto& a) { return std::to_string(a.LoadInt64()); }, "-9223372036854775808"},
      {"f8ffffffffffffff7f", [](auto& a) { return std::to_string(a.LoadUInt64()); }, "9223372036854775809"},
      {"0400000080", [](auto& a) { return std::to_string(a.LoadUInt32()); }, "2147483648"},
      {"0105", [](auto& a) { return std::to_string(a.LoadBool()); }, "1"},  // any nonzero is true
      {"0000803f", [](auto& a) { return std::to_string(a.LoadFloat()); }, "1.000000"},
      {"0103616263", [](auto& a) { return a.LoadString(); }, "abc"},
      {"00", [](auto& a) { return a.LoadString(); }, ""},
      {"0161016200", [](auto& a) { return support::encodeHexLower(std::string(a.LoadWString().size(), 'x')); }, "7878"},
      // A wide string with a 0 unit inside ends there.
      {"01610001620"
       "0",
       [](auto& a) { return std::to_string(a.LoadWString().size()); }, "1"},
      {"01020101ff01", [](auto& a) { return std::to_string(a.LoadInt32Sequence().at(1)); }, "-1"},
      {"0102010161"
       "00",
       [](auto& a) { return a.LoadStringSequence().at(0); }, "a"},
      {"0101010201030104", [](auto& a) { return std::to_string(a.LoadRect().bottom); }, "4"},
  };
  for (const auto& c : cases) {
    const std::string data = bytesOf(kHeaderHex + c.bytes);
    std::string_view in(data);
    RkPortableBinaryDeserialize a(in);
    EXPECT_EQ(c.load(a), c.expected) << c.bytes;
  }
}

TEST(RkPortableBinaryArchive, BigEndianMagnitudesUnderFlag40) {
  std::string data = bytesOf(kHeaderHex.substr(0, kHeaderHex.size() - 2) + "40" + "02012c" + "020001");
  std::string_view in(data);
  RkPortableBinaryDeserialize a(in);
  EXPECT_EQ(a.Flags(), 0x4000u);
  EXPECT_EQ(a.LoadInt32(), 300);
  EXPECT_EQ(a.LoadUInt16(), 1);
}

// What reading `hex` (after a header unless `raw`) as `load` throws, or "".
std::string failure(const std::string& hex, const std::function<void(RkPortableBinaryDeserialize&)>& load,
                    bool raw = false) {
  const std::string data = bytesOf(raw ? hex : kHeaderHex + hex);
  std::string_view in(data);
  try {
    RkPortableBinaryDeserialize a(in);
    load(a);
  } catch (const RkPortableBinaryDeserializeException& e) {
    return std::string("deserialize: ") + e.what();
  } catch (const RkArchiveException& e) {
    return e.what();
  }
  return "";
}

TEST(RkPortableBinaryArchive, RefusesWhatItCannotRead) {
  const std::string signature = support::encodeHexLower("serialization::archive");
  const std::string version17 = "0111";
  auto none = [](auto&) {};
  auto i32 = [](auto& a) { a.LoadInt32(); };
  struct Case {
    const char* what;
    std::string hex;
    void (*load)(RkPortableBinaryDeserialize&);
    bool raw;
    std::string expected;
  } cases[] = {
      {"empty payload", "", none, true, "input stream error"},
      {"cut header", "0116" + signature.substr(0, 10), none, true, "input stream error"},
      {"no value after the header", "", i32, false, "input stream error"},
      {"cut value", "022c", i32, false, "input stream error"},
      {"wrong signature", "0116" + support::encodeHexLower("serialization::archivf") + version17 + "00", none, true,
       "invalid signature"},
      {"short signature", "0115" + signature.substr(0, 42) + version17 + "00", none, true, "invalid signature"},
      {"version 18", "0116" + signature + "011200", none, true, "unsupported version"},
      {"300 into 8 bits", "022c01", [](auto& a) { a.LoadBool(); }, false, "deserialize: integer cannot be represented"},
      {"5 bytes into 32 bits", "050000000001", i32, false, "deserialize: integer cannot be represented"},
      {"size byte 0x80", "80", [](auto& a) { a.LoadInt64(); }, false, "deserialize: integer cannot be represented"},
      {"a narrow length is 32-bit",
       "050100000000"
       "61",
       [](auto& a) { a.LoadString(); }, false, "deserialize: integer cannot be represented"},
      {"lying string length", "04ffffffff6162", [](auto& a) { a.LoadString(); }, false, "input stream error"},
      {"lying sequence count", "05000000000101", [](auto& a) { a.LoadInt32Sequence(); }, false, "input stream error"},
      {"lying string count", "087fffffffffffffff00", [](auto& a) { a.LoadStringSequence(); }, false,
       "input stream error"},
      {"wide string without its 0", "01610162", [](auto& a) { a.LoadWString(); }, false, "input stream error"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.hex, c.load, c.raw), c.expected) << c.what;
  // 17 and anything older is read.
  EXPECT_EQ(failure("0116" + signature + "011000" + "0105", i32, true), "");
}

// The text forms testing/rk_archive.py uses, for values our coder reads.
std::string intText(int64_t v) { return std::to_string(v); }
std::string hexOrDash(const std::string& bytes) { return bytes.empty() ? "-" : support::encodeHexLower(bytes); }

std::string decodeToText(const std::string& kind, const std::string& bytes) {
  std::string_view in(bytes);
  std::string text;
  try {
    RkPortableBinaryDeserialize a(in);
    if (kind == "bool")
      text = intText(a.LoadBool());
    else if (kind == "i16")
      text = intText(a.LoadInt16());
    else if (kind == "i32")
      text = intText(a.LoadInt32());
    else if (kind == "i64")
      text = intText(a.LoadInt64());
    else if (kind == "u16")
      text = intText(a.LoadUInt16());
    else if (kind == "u32")
      text = intText(a.LoadUInt32());
    else if (kind == "u64")
      text = std::to_string(a.LoadUInt64());
    else if (kind == "float") {
      const auto bits = std::bit_cast<uint32_t>(a.LoadFloat());
      text = support::encodeHexLower(std::string{static_cast<char>(bits), static_cast<char>(bits >> 8),
                                                 static_cast<char>(bits >> 16), static_cast<char>(bits >> 24)});
    } else if (kind == "str")
      text = hexOrDash(a.LoadString());
    else if (kind == "wstr") {
      for (char16_t u : a.LoadWString()) {
        char unit[8];
        std::snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(u));
        text += (text.empty() ? "" : ".") + std::string(unit);
      }
      if (text.empty()) text = "-";
    } else if (kind == "i32seq" || kind == "rect") {
      std::vector<int32_t> values;
      if (kind == "rect") {
        const RkArchiveRect r = a.LoadRect();
        values = {r.left, r.top, r.right, r.bottom};
      } else {
        values = a.LoadInt32Sequence();
      }
      for (int32_t v : values) text += (text.empty() ? "" : ",") + intText(v);
      if (text.empty()) text = "-";
    } else if (kind == "strseq") {
      for (const std::string& s : a.LoadStringSequence())
        text += (text.empty() ? "" : ",") + (s.empty() ? "~" : hexOf(s));
      if (text.empty()) text = "-";
    }
  } catch (const RkArchiveException& e) {
    return std::string("error ") + e.what();
  }
  if (!in.empty()) text += " (" + std::to_string(in.size()) + " bytes left)";
  return text;
}

TEST(RkPortableBinaryArchive, PythonValuesDecodeHere) {
  const auto result = vantel::testing::runProcess({"/usr/bin/python3",
                                                   rkmultiprocess::testing::pythonHelperDir() + "/archive_roundtrip.py",
                                                   "encode", "54", "600"});
  ASSERT_EQ(result.status, 0) << result.describe();
  std::istringstream lines(result.out);
  std::string kind, text, hex;
  int count = 0;
  while (lines >> kind >> text >> hex) {
    EXPECT_EQ(decodeToText(kind, bytesOf(hex)), text) << kind << " " << hex;
    ++count;
  }
  EXPECT_EQ(count, 600);
}

// A random integer with a random number of significant bits, so that every
// length of magnitude occurs.
uint64_t randomBits(std::mt19937_64& rng, int bits) {
  const int width = std::uniform_int_distribution<int>(0, bits)(rng);
  return width == 0 ? 0 : rng() >> (64 - width);
}

TEST(RkPortableBinaryArchive, OurValuesDecodeInPython) {
  std::mt19937_64 rng(54);
  std::string input;
  const char* kinds[] = {"bool",  "i16", "i32",  "i64",    "u16",    "u32", "u64",
                         "float", "str", "wstr", "i32seq", "strseq", "rect"};
  auto randomString = [&] {
    std::string s(rng() % 40, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  };
  for (int i = 0; i < 600; ++i) {
    const std::string kind = kinds[rng() % std::size(kinds)];
    std::string bytes;
    RkPortableBinarySerialize a(bytes);
    if (kind == "bool")
      a.SaveBool(rng() & 1);
    else if (kind == "i16")
      a.SaveInt16(static_cast<int16_t>(randomBits(rng, 16)));
    else if (kind == "i32")
      a.SaveInt32(static_cast<int32_t>(randomBits(rng, 32)));
    else if (kind == "i64")
      a.SaveInt64(static_cast<int64_t>(randomBits(rng, 64)));
    else if (kind == "u16")
      a.SaveUInt16(static_cast<uint16_t>(randomBits(rng, 16)));
    else if (kind == "u32")
      a.SaveUInt32(static_cast<uint32_t>(randomBits(rng, 32)));
    else if (kind == "u64")
      a.SaveUInt64(randomBits(rng, 64));
    else if (kind == "float") {
      uint32_t bits;
      do bits = static_cast<uint32_t>(rng());
      while (((bits >> 23) & 0xFF) == 0xFF);  // NaN and infinity do not survive Python's text form
      a.SaveFloat(std::bit_cast<float>(bits));
    } else if (kind == "str")
      a.SaveString(randomString());
    else if (kind == "wstr") {
      std::u16string w(rng() % 20, u'\0');
      for (char16_t& u : w) u = static_cast<char16_t>(1 + rng() % 0xFFFF);
      a.SaveWString(w);
    } else if (kind == "i32seq") {
      std::vector<int32_t> v(rng() % 10);
      for (int32_t& x : v) x = static_cast<int32_t>(randomBits(rng, 32));
      a.SaveInt32Sequence(v);
    } else if (kind == "strseq") {
      std::vector<std::string> v(rng() % 5);
      for (std::string& s : v) s = randomString();
      a.SaveStringSequence(v);
    } else {
      a.SaveRect({static_cast<int32_t>(randomBits(rng, 32)), static_cast<int32_t>(randomBits(rng, 32)),
                  static_cast<int32_t>(randomBits(rng, 32)), static_cast<int32_t>(randomBits(rng, 32))});
    }
    // Our own reading gives the text; Python must read the same value.
    input += kind + " " + decodeToText(kind, bytes) + " " + hexOf(bytes) + "\n";
  }
  const auto result = vantel::testing::runProcess(
      {"/usr/bin/python3", rkmultiprocess::testing::pythonHelperDir() + "/archive_roundtrip.py", "decode"},
      {.input = input});
  ASSERT_EQ(result.status, 0) << result.describe();
  EXPECT_EQ(result.out, "ok 600\n");
}

}  // namespace
