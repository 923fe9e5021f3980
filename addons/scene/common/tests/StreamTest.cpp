#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "addons/scene/common/StreamReader.h"
#include "addons/scene/common/StreamWriter.h"
#include "addons/scene/testing/PythonReference.h"

using tarvo::engine::StreamReader;
using tarvo::engine::StreamWriter;

namespace {

// A field of a test stream, as the Python writer and our reader and writer
// see it. "begin"/"end" open and close a nested block.
struct Field {
  std::string kind;  // u8 i8 bool u16 u32 i32 f32 begin end
  double value = 0;
};

// Writes the fields with struct, each at its natural alignment counted from
// the stream's first byte, padding with zeros; a nested block is a 4-byte
// length (filled in when it closes) and its content. Prints the stream in hex.
constexpr char kStructWriter[] = R"(
import struct, sys
formats = {'u8': '<B', 'i8': '<b', 'bool': '<?', 'u16': '<H', 'u32': '<I', 'i32': '<i', 'f32': '<f'}
out = bytearray(4)
blocks = []
def pad(n):
    while len(out) % n:
        out.append(0)
for line in sys.stdin:
    kind, value = line.split()
    if kind == 'begin':
        pad(4); blocks.append(len(out)); out.extend(b'\0\0\0\0')
    elif kind == 'end':
        start = blocks.pop(); out[start:start + 4] = struct.pack('<I', len(out) - start - 4)
    else:
        fmt = formats[kind]
        pad(struct.calcsize(fmt))
        number = float(value) if kind == 'f32' else int(float(value))
        out.extend(struct.pack(fmt, bool(number) if kind == 'bool' else number))
out[0:4] = struct.pack('<I', len(out) - 4)
print(out.hex())
)";

std::vector<uint8_t> pythonStream(const std::vector<Field>& fields) {
  std::ostringstream input;
  input << std::setprecision(17);
  for (const Field& field : fields) input << field.kind << ' ' << field.value << '\n';
  const auto result = tarvo::engine::testing::runPython(kStructWriter, input.str());
  EXPECT_TRUE(result.ok) << result.error;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < result.out.size() && result.out[i] != '\n'; i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(result.out.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

uint32_t fieldSize(const std::string& kind) {
  if (kind == "u16") return 2;
  if (kind == "u32" || kind == "i32" || kind == "f32") return 4;
  return 1;
}

const std::vector<Field> kFields = {
    {"u8", 200},     {"u32", 4000000000.0},
    {"i8", -5},      {"u16", 65000},
    {"bool", 1},     {"f32", -1.75},
    {"begin"},       {"u8", 9},
    {"u8", 8},       {"i32", -123456},
    {"bool", 0},     {"u16", 7},
    {"end"},         {"u8", 1},
    {"f32", 3.5e-3}, {"i32", 2147483647},
};

double readField(StreamReader& reader, const std::string& kind) {
  if (kind == "u8") return reader.readU8();
  if (kind == "i8") return reader.readI8();
  if (kind == "bool") return reader.readBool();
  if (kind == "u16") return reader.readU16();
  if (kind == "u32") return reader.readU32();
  if (kind == "i32") return reader.readI32();
  return reader.readF32();
}

void writeField(StreamWriter& writer, const Field& field) {
  if (field.kind == "u8") return writer.writeU8(static_cast<uint8_t>(field.value));
  if (field.kind == "i8") return writer.writeI8(static_cast<int8_t>(field.value));
  if (field.kind == "bool") return writer.writeBool(field.value != 0);
  if (field.kind == "u16") return writer.writeU16(static_cast<uint16_t>(field.value));
  if (field.kind == "u32") return writer.writeU32(static_cast<uint32_t>(field.value));
  if (field.kind == "i32") return writer.writeI32(static_cast<int32_t>(field.value));
  writer.writeF32(static_cast<float>(field.value));
}

// A stream of three fields that ends in a 4-byte field: the length word, u8 at
// 4, u16 at 6, u32 at 8..12.
std::vector<uint8_t> shortStream(uint32_t statedLength) {
  std::vector<uint8_t> bytes(12, 0);
  std::memcpy(bytes.data(), &statedLength, 4);
  bytes[4] = 0x7F;
  const uint16_t u16 = 0xBEEF;
  std::memcpy(bytes.data() + 6, &u16, 2);
  const uint32_t u32 = 0xCAFEF00D;
  std::memcpy(bytes.data() + 8, &u32, 4);
  return bytes;
}

}  // namespace

// The reader takes every field of a stream that Python's struct wrote, each
// first passing the bounds check, and finds each nested block's end exactly.
TEST(SceneStreamTest, ReaderReadsAStreamThatStructWrote) {
  const std::vector<uint8_t> bytes = pythonStream(kFields);
  ASSERT_GT(bytes.size(), 4u);
  StreamReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
  reader.begin();
  for (const Field& field : kFields) {
    SCOPED_TRACE(field.kind + " " + std::to_string(field.value));
    if (field.kind == "begin") {
      ASSERT_GE(reader.check(4, 4, 0), 0);
      reader.beginBlock();
      continue;
    }
    if (field.kind == "end") {
      EXPECT_TRUE(reader.endBlock());
      continue;
    }
    const uint32_t size = fieldSize(field.kind);
    ASSERT_GE(reader.check(size, size, 0), 0);
    const double got = readField(reader, field.kind);
    EXPECT_EQ(got, field.kind == "f32" ? static_cast<float>(field.value) : field.value);
  }
  EXPECT_EQ(reader.cursor(), bytes.size());
  EXPECT_EQ(reader.check(1, 1, 0), -1);  // nothing past the content
  EXPECT_TRUE(reader.endBlock());
}

// Our writer lays out the same fields byte for byte as struct did.
TEST(SceneStreamTest, WriterMatchesStructByteForByte) {
  const std::vector<uint8_t> expected = pythonStream(kFields);
  std::vector<uint8_t> bytes(256, 0xEE);
  StreamWriter writer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  writer.reset();
  std::vector<uint8_t*> lengths;
  std::vector<uint32_t> starts;
  for (const Field& field : kFields) {
    if (field.kind == "begin") {
      lengths.push_back(writer.reserveU32());
      starts.push_back(writer.size());
    } else if (field.kind == "end") {
      const uint32_t length = writer.size() - starts.back();
      std::memcpy(lengths.back(), &length, 4);
      lengths.pop_back();
      starts.pop_back();
    } else {
      const uint32_t size = fieldSize(field.kind);
      ASSERT_GE(writer.check(size, size, 0), 0);
      writeField(writer, field);
    }
  }
  ASSERT_EQ(writer.size(), expected.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + writer.size()), expected);
}

// The checks that stop a reader at the end of what it may read.
TEST(SceneStreamTest, CheckRefusesReadsPastTheEndBound) {
  struct Row {
    const char* name;
    uint32_t statedLength;
    uint32_t region;
    int skipTo;  // cursor before the check
    uint32_t size, alignment;
    int32_t position;
    int32_t expected;
  };
  const Row rows[] = {
      {"whole last field", 8, 12, 8, 4, 4, 0, 12},
      {"check aligns from cursor 5 to the field at 8..12", 8, 12, 5, 4, 4, 0, 12},
      {"length 0: no field at all", 0, 12, 4, 1, 1, 0, -1},
      {"length 0: an empty field at the end still fits", 0, 12, 4, 0, 1, 0, 4},
      {"truncated last field", 7, 12, 8, 4, 4, 0, -1},
      {"truncated last field, its first bytes fit", 7, 12, 8, 3, 1, 0, 11},
      {"length larger than the region ends at the region", 1000, 12, 8, 4, 4, 0, 12},
      {"length larger than the region, past it", 1000, 12, 12, 1, 1, 0, -1},
      {"explicit position", 8, 12, 4, 2, 2, 5, 8},
      {"negative position", 8, 12, 4, 1, 1, -4, -1},
      {"a size too large for 32 bits never wraps", 8, 12, 4, 0xFFFFFFF0u, 1, 0, -1},
      {"zero alignment counts as one", 8, 12, 5, 1, 0, 0, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> bytes = shortStream(row.statedLength);
    StreamReader reader(bytes.data(), row.region);
    reader.begin();
    reader.skip(static_cast<uint32_t>(row.skipTo - 4));
    EXPECT_EQ(reader.check(row.size, row.alignment, row.position), row.expected);
    EXPECT_EQ(reader.cursor(), static_cast<uint32_t>(row.skipTo));  // a check never moves the cursor
  }
}

TEST(SceneStreamTest, ReadsAlignTheirCursorAndBlocksNestInsideTheirParent) {
  std::vector<uint8_t> bytes = shortStream(8);
  StreamReader reader(bytes.data(), 12);
  reader.begin();
  EXPECT_EQ(reader.readU8(), 0x7F);
  EXPECT_EQ(reader.readU16(), 0xBEEF);  // from 6, not 5
  EXPECT_EQ(reader.readU32(), 0xCAFEF00Du);
  EXPECT_TRUE(reader.endBlock());
  EXPECT_FALSE(reader.endBlock());  // nothing left open

  // A block ends where its length says, and never past its parent: after a
  // 4-byte block, one that claims 500 bytes ends with the 16-byte region.
  std::vector<uint8_t> nested(16, 0);
  const uint32_t outer = 12, first = 4, second = 500;
  std::memcpy(nested.data(), &outer, 4);
  std::memcpy(nested.data() + 4, &first, 4);
  std::memcpy(nested.data() + 12, &second, 4);
  StreamReader blocks(nested.data(), 16);
  blocks.begin();
  blocks.beginBlock();
  EXPECT_EQ(blocks.check(4, 1, 0), 12);
  EXPECT_EQ(blocks.check(5, 1, 0), -1);  // the parent has room, the block has not
  blocks.skip(2);
  EXPECT_FALSE(blocks.endBlock());       // left early
  EXPECT_EQ(blocks.check(6, 1, 0), 16);  // the enclosing end holds again
  blocks.skip(2);
  blocks.beginBlock();
  EXPECT_EQ(blocks.check(0, 1, 0), 16);
  EXPECT_EQ(blocks.check(1, 1, 0), -1);
  EXPECT_TRUE(blocks.endBlock());
  EXPECT_TRUE(blocks.endBlock());
}

// A region smaller than the length word holds no content; begin reads no
// byte outside it (AddressSanitizer sees the 2-byte heap region).
TEST(SceneStreamTest, ARegionTooSmallForTheLengthHoldsNothing) {
  auto region = std::make_unique<uint8_t[]>(2);
  StreamReader reader(region.get(), 2);
  reader.begin();
  EXPECT_EQ(reader.check(0, 1, 0), -1);
  EXPECT_EQ(reader.check(1, 1, 0), -1);
}

TEST(SceneStreamTest, WriterChecksAgainstItsCapacity) {
  std::vector<uint8_t> bytes(12, 0xEE);
  StreamWriter writer(bytes.data(), 12);
  writer.reset();
  EXPECT_EQ(writer.size(), 4u);
  writer.writeU8(1);
  EXPECT_EQ(writer.check(4, 4, 0), 12);  // after padding to 8
  EXPECT_EQ(writer.check(5, 4, 0), -1);
  EXPECT_EQ(writer.check(2, 2, 9), 12);
  EXPECT_EQ(writer.check(1, 1, -1), -1);
  writer.writeU32(0x01020304);
  EXPECT_EQ(writer.size(), 12u);
  EXPECT_EQ(bytes[5], 0);  // padding is zero
  EXPECT_EQ(writer.check(0, 1, 0), 12);
  EXPECT_EQ(writer.check(1, 1, 0), -1);
  writer.advance(0);
  writer.align(4);
  EXPECT_EQ(writer.size(), 12u);

  StreamWriter none(nullptr, 0);
  EXPECT_EQ(none.check(0, 1, 0), -1);
  none.reset();  // no length word to write
}
