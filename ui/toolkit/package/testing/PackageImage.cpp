/*
 * Lays out package bytes from editable records and parses such bytes back into records. addFile
 * grows the data, entries and names together, and bytes() serializes whatever they hold when it is
 * called, so edits made in between reach the output. readLayout walks the same field offsets in
 * the other direction. Offsets in entries count from the start of the package, while the data
 * string begins after the 128-byte header.
 */
#include "ui/toolkit/package/testing/PackageImage.h"

#include <zlib.h>

#include <stdexcept>

#include "support/LittleEndian.h"
#include "ui/toolkit/package/PackageFormat.h"

namespace zp::testing {

namespace {

std::string compressed(const std::string& plain) {
  uLongf length = ::compressBound(plain.size());
  std::string out(length, '\0');
  // length goes in as the room available and comes back as the bytes used, which is why the string
  // is cut afterwards.
  if (::compress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(plain.data()),
                 plain.size()) != Z_OK)
    throw std::runtime_error("compress failed");
  out.resize(length);
  return out;
}

// XOR with one key byte undoes itself, so a second call restores the input.
std::string scrambled(std::string bytes) {
  for (char& c : bytes) c = static_cast<char>(c ^ zp::kScrambleKey);
  return bytes;
}

// The low byte goes first whatever the host's order: 0x1234 becomes 34 12 00 00.
void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

void put64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
}

}  // namespace

// Nothing here checks the range: the caller keeps all four bytes from `at` inside the string.
uint32_t readU32(const std::string& bytes, size_t at) {
  return support::loadLe32(reinterpret_cast<const unsigned char*>(bytes.data() + at));
}

void writeU32(std::string& bytes, size_t at, uint32_t value) {
  support::storeLe32(reinterpret_cast<unsigned char*>(bytes.data() + at), value);
}

void writeU64(std::string& bytes, size_t at, uint64_t value) {
  support::storeLe64(reinterpret_cast<unsigned char*>(bytes.data() + at), value);
}

size_t PackageImage::addFile(const std::u16string& name, const std::string& contents, Mode mode, uint32_t chunk) {
  EntryRecord e;
  e.dataOffset = 128 + data.size();
  e.hash = zp::HashFileName(name);
  e.uncompressed = static_cast<uint32_t>(contents.size());
  std::string stored;
  if (mode == Mode::kStored) {
    stored = contents;
  } else {
    e.flags = zp::kFlagCompressed;
    e.chunk = chunk;
    const uint32_t size = chunk ? chunk : defaultChunk;
    // Rounds up: 10240 bytes in chunks of 4096 make 3 pieces. Empty contents make none, so such a
    // file has no stored bytes though it is flagged compressed.
    const size_t count = (contents.size() + size - 1) / size;
    std::vector<std::string> pieces;
    for (size_t i = 0; i < count; ++i) {
      const std::string plain = contents.substr(i * size, size);
      const std::string packed = compressed(plain);
      // A piece that does not shrink stays plain and unscrambled; its stored length then equals
      // its plain length, which is what tells the two kinds apart.
      pieces.push_back(packed.size() < plain.size() ? scrambled(packed) : plain);
    }
    // Only files of two or more chunks get a table of 4-byte start offsets. They count from the
    // file's first stored byte, table included: pieces of 900, 800 and 700 bytes give 12, 912 and
    // 1712.
    if (count >= 2) {
      uint32_t offset = static_cast<uint32_t>(4 * count);
      for (const std::string& piece : pieces) {
        put32(stored, offset);
        offset += static_cast<uint32_t>(piece.size());
      }
    }
    for (const std::string& piece : pieces) stored += piece;
  }
  e.stored = static_cast<uint32_t>(stored.size());
  e.available = e.stored;
  data += stored;
  entries.push_back(e);
  names.push_back(name);
  return entries.size() - 1;
}

std::string PackageImage::bytes() const {
  std::string table;
  for (const EntryRecord& e : entries) {
    std::string record;
    put64(record, e.dataOffset);
    put64(record, e.hash);
    put32(record, e.stored);
    put32(record, e.uncompressed);
    put32(record, e.flags);
    put32(record, e.chunk);
    put64(record, e.extra);
    put32(record, e.available);
    put32(record, e.reserved);
    std::string user = e.userData;
    // The fixed fields fill 48 bytes. A larger entry size adds user data padded with zeros; a
    // smaller one cuts the record short, which gives tests undersized entries.
    user.resize(entrySize > 48 ? entrySize - 48 : 0, '\0');
    table += record.substr(0, entrySize) + user;
  }
  std::string text;
  for (const std::u16string& name : names) {
    // Names are UTF-16 with the low byte first, each ended by a newline unit: "ab" takes six
    // bytes.
    for (char16_t u : name + u"\n") {
      text += static_cast<char>(u & 0xFF);
      text += static_cast<char>(u >> 8);
    }
  }
  // An empty table stays empty, because even a zlib stream of nothing has bytes.
  const std::string storedTable = compressTables && !table.empty() ? compressed(table) : table;
  const std::string storedText = compressTables && !text.empty() ? compressed(text) : text;
  // The tables' real places come from here; the optional overrides change only what the header
  // claims.
  const uint64_t tableAt = 128 + data.size();
  std::string out;
  out += magic.substr(0, 4);
  out += version.substr(0, 4);
  put32(out, headerSize);
  put32(out, entryCount.value_or(static_cast<uint32_t>(entries.size())));
  put64(out, entryTableOffset.value_or(tableAt));
  put64(out, nameTableOffset.value_or(tableAt + storedTable.size()));
  put32(out, entryTableStored.value_or(static_cast<uint32_t>(storedTable.size())));
  put32(out, nameTableStored.value_or(static_cast<uint32_t>(storedText.size())));
  put32(out, nameTableSize.value_or(static_cast<uint32_t>(text.size())));
  put32(out, defaultChunk);
  put32(out, reserved48);
  put32(out, entrySize);
  // The fields above end at offset 56 and the rest of the header is zeros.
  out.resize(128, '\0');
  return out + data + storedTable + storedText;
}

Layout readLayout(const std::string& bytes) {
  if (bytes.size() < 128) throw std::runtime_error("shorter than a header");
  auto u64 = [&](size_t at) { return support::loadLe64(reinterpret_cast<const unsigned char*>(bytes.data() + at)); };
  Layout layout;
  layout.entryCount = readU32(bytes, 12);
  layout.entryTableOffset = u64(16);
  layout.nameTableOffset = u64(24);
  layout.entryTableStored = readU32(bytes, 32);
  layout.nameTableStored = readU32(bytes, 36);
  const uint32_t nameSize = readU32(bytes, 40);
  layout.entrySize = readU32(bytes, 52) ? readU32(bytes, 52) : 48;
  auto table = [&](uint64_t at, uint32_t stored, uint64_t size) {
    if (at + stored > bytes.size()) throw std::runtime_error("table outside the bytes");
    std::string raw = bytes.substr(at, stored);
    // Equal stored and plain sizes mark a raw table; different sizes mean a zlib stream that must
    // inflate to exactly the plain size.
    if (stored == size) return raw;
    std::string out(size, '\0');
    uLongf length = size;
    if (::uncompress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(raw.data()),
                     raw.size()) != Z_OK ||
        length != size)
      throw std::runtime_error("table does not inflate");
    return out;
  };
  const std::string entries =
      table(layout.entryTableOffset, layout.entryTableStored, uint64_t{layout.entryCount} * layout.entrySize);
  for (uint32_t i = 0; i < layout.entryCount; ++i) {
    const std::string record = entries.substr(size_t{i} * layout.entrySize, layout.entrySize);
    auto r64 = [&](size_t at) { return support::loadLe64(reinterpret_cast<const unsigned char*>(record.data() + at)); };
    EntryRecord e;
    e.dataOffset = r64(0);
    e.hash = r64(8);
    e.stored = readU32(record, 16);
    e.uncompressed = readU32(record, 20);
    e.flags = readU32(record, 24);
    e.chunk = readU32(record, 28);
    e.extra = r64(32);
    e.available = readU32(record, 40);
    e.reserved = readU32(record, 44);
    e.userData = record.substr(48);
    layout.entries.push_back(e);
  }
  if (layout.entryCount > 0) {
    const std::string text = table(layout.nameTableOffset, layout.nameTableStored, nameSize);
    std::u16string current;
    // A name is added when its newline arrives, so trailing units without one are dropped, as is
    // an odd last byte.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
      // Going through uint8_t keeps a negative char from filling the high bits of the unit.
      const auto unit = static_cast<char16_t>(static_cast<uint8_t>(text[i]) | static_cast<uint8_t>(text[i + 1]) << 8);
      if (unit == u'\n') {
        layout.names.push_back(current);
        current.clear();
      } else {
        current += unit;
      }
    }
  }
  return layout;
}

}  // namespace zp::testing
