// The version calls against files that CMake stamped with known versions,
// each checked against what `readelf -n` reads from the same file, and
// against files that carry no version or are damaged.
#include "platform/fileversion/FileVersionInfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/LittleEndian.h"
#include "support/TextConv.h"
#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

namespace fv = platform::fileversion;

// The version calls take UTF-16 paths, while the test's own paths are UTF-8.
std::u16string u16(const std::string& s) { return support::utf8ToUtf16(s); }

// The description bytes of the "Vantel" note as readelf prints them, read as
// the two dwords; nullopt when readelf lists no such note.
std::optional<std::pair<uint32_t, uint32_t>> readelfNote(const std::string& path) {
  const auto r = vantel::testing::runProcess({"readelf", "-nW", path});
  EXPECT_EQ(r.status, 0) << r.describe();
  std::istringstream in(r.out);
  std::string line;
  // Remembers across lines that the owner was seen, because the description may stand on a later
  // line than the owner's name.
  bool ours = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "Vantel") ours = true;  // its data follow on this line (-W) or the next
    if (ours && line.find("description data:") != std::string::npos) {
      std::istringstream hex(line.substr(line.find(':') + 1));
      std::vector<unsigned char> bytes;
      std::string b;
      while (hex >> b) bytes.push_back(static_cast<unsigned char>(std::stoul(b, nullptr, 16)));
      // The note must hold exactly two dwords; a description of any other length counts as no
      // note.
      if (bytes.size() != 8) return std::nullopt;
      return std::make_pair(support::loadLe32(bytes.data()), support::loadLe32(bytes.data() + 4));
    }
  }
  return std::nullopt;
}

std::string readFile(const std::string& path) { return vantel::testing::readFileBytes(path); }

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Plain ints, because sscanf with %d writes through int pointers.
struct Parts {
  int major, minor, third, fourth;
};

Parts projectVersion() {
  Parts p{};
  // All four numbers have to be present in the project's version; a shorter one fails the test
  // instead of passing with zeros.
  EXPECT_EQ(std::sscanf(VANTEL_FV_PROJECT_VERSION, "%d.%d.%d.%d", &p.major, &p.minor, &p.third, &p.fourth), 4);
  return p;
}

TEST(FileVersionInfoTest, StampedFilesGiveTheirVersionAsReadelfReadsIt) {
  // The second case has a two-digit minor part, so its word is 1 * 10 + 12 = 22 and not 112. The
  // third has 65535, the most a 16-bit half can hold. The project's version is known only at build
  // time, so its words are -1 and their comparison is skipped.
  const struct {
    const char* what;
    const char* path;
    Parts parts;
    int word1, word2;  // the crash reporter's version words: major * 10 + minor, third
    uint32_t dword;    // and the fourth part
  } cases[] = {
      {"a program, 2.1.7.9", VANTEL_FV_PROGRAM, {2, 1, 7, 9}, 21, 7, 9},
      {"a library, 1.12.3.4", VANTEL_FV_1_12, {1, 12, 3, 4}, 22, 3, 4},
      {"the largest parts", VANTEL_FV_MAX, {65535, 0, 65535, 1}, 655350, 65535, 1},
      {"the project's version", VANTEL_FV_PROJECT, projectVersion(), -1, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t ms = static_cast<uint32_t>(c.parts.major) << 16 | static_cast<uint32_t>(c.parts.minor);
    const uint32_t ls = static_cast<uint32_t>(c.parts.third) << 16 | static_cast<uint32_t>(c.parts.fourth);
    EXPECT_EQ(readelfNote(c.path), std::make_pair(ms, ls)) << "the note as an independent reader sees it";

    const uint32_t size = fv::getFileVersionInfoSize(u16(c.path));
    // Stops the case when no version is found; otherwise size - 1 below would wrap round to a huge
    // length and the check for a small buffer would mean nothing.
    ASSERT_GT(size, 0u);
    std::vector<unsigned char> block(4096, 0);
    ASSERT_TRUE(fv::getFileVersionInfo(u16(c.path), static_cast<uint32_t>(block.size()), block.data()));
    // This refused call is given the block that was just filled, and the query after it still has
    // to find the version there.
    EXPECT_FALSE(fv::getFileVersionInfo(u16(c.path), size - 1, block.data())) << "a buffer too small";
    fv::FixedFileInfo info;
    ASSERT_TRUE(fv::verQueryValue(block.data(), static_cast<uint32_t>(block.size()), u"\\", info));
    EXPECT_EQ(info.signature, 0xFEEF04BDu);
    EXPECT_EQ(info.fileVersionMS, ms);
    EXPECT_EQ(info.fileVersionLS, ls);
    // The block is valid here, so only the name of the sub-block can cause the refusal.
    EXPECT_FALSE(fv::verQueryValue(block.data(), static_cast<uint32_t>(block.size()), u"\\StringFileInfo", info));
    // One byte less than the information needs, with the bytes themselves intact: the stated
    // length alone decides.
    EXPECT_FALSE(fv::verQueryValue(block.data(), size - 1, u"\\", info));

    const fv::FileVersion v = fv::fileVersionOf(u16(c.path));
    EXPECT_EQ(v.major, c.parts.major);
    EXPECT_EQ(v.minor, c.parts.minor);
    EXPECT_EQ(v.third, c.parts.third);
    EXPECT_EQ(v.fourth, c.parts.fourth);
    if (c.word1 >= 0) {
      EXPECT_EQ(v.major * 10 + v.minor, c.word1);
      EXPECT_EQ(v.third, c.word2);
      EXPECT_EQ(v.fourth, c.dword);
    }
  }
}

TEST(FileVersionInfoTest, FilesWithoutAReadableNoteHaveNoVersion) {
  vantel::testing::TempDir dir;
  const std::string program = readFile(VANTEL_FV_PROGRAM);
  ASSERT_GT(program.size(), 4096u);
  // The length is given because a string built from the literal alone would stop at the NUL, and
  // the NUL is part of the owner name in the note.
  const size_t owner = program.find(std::string("Vantel\0", 7));
  ASSERT_NE(owner, std::string::npos);
  // The three dwords before the owner start the note, so the name size is at note, the description
  // size at note + 4 and the type at note + 8.
  const size_t note = owner - 12;  // name size, description size, type
  // Overwrites bytes in a copy without changing its length, so the other offsets in the file stay
  // valid and each case differs from a good program in one field.
  auto patched = [&](size_t at, const std::string& bytes) {
    std::string copy = program;
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  auto le32 = [](uint32_t v) {
    std::string s(4, '\0');
    support::storeLe32(reinterpret_cast<unsigned char*>(s.data()), v);
    return s;
  };
  auto le64 = [](uint64_t v) {
    std::string s(8, '\0');
    support::storeLe64(reinterpret_cast<unsigned char*>(s.data()), v);
    return s;
  };
  // Bytes 4 and 5 of an ELF file give its class and byte order, and offset 0x28 holds the position
  // of the section headers. The file cut at note + 16 ends four bytes into the owner name.
  // Replacing the owner writes six letters and leaves the NUL, so the name size still fits and
  // only the text differs.
  const struct {
    const char* what;
    std::string bytes;  // nothing written when empty and `missing`
    bool missing;
  } cases[] = {
      {"no such file", "", true},
      {"an empty file", "", false},
      {"a text file", "version 2.1.7.9\n", false},
      {"only the ELF header", program.substr(0, 64), false},
      {"cut inside the notes", program.substr(0, note + 16), false},
      {"a 32-bit ELF header", patched(4, std::string(1, '\1')), false},
      {"a big-endian ELF header", patched(5, std::string(1, '\2')), false},
      {"a name size running past the notes", patched(note, le32(0xFFFFFFF0u)), false},
      {"a description size running past the notes", patched(note + 4, le32(0xFFFFFFF0u)), false},
      {"a description shorter than two dwords", patched(note + 4, le32(4)), false},
      {"another note type", patched(note + 8, le32(2)), false},
      {"another owner", patched(owner, "Vontel"), false},
      {"section headers past the end", patched(0x28, le64(uint64_t{1} << 62)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("f");
    // The cases share one path. Removing the file first means that each case starts with nothing
    // there, whatever its place in the table.
    std::remove(path.c_str());
    if (!c.missing) writeFile(path, c.bytes);
    EXPECT_EQ(fv::getFileVersionInfoSize(u16(path)), 0u);
    std::vector<unsigned char> block(4096, 0);
    EXPECT_FALSE(fv::getFileVersionInfo(u16(path), 4096, block.data()));
    fv::FixedFileInfo info;
    // The failed call above left the buffer at zero, so the tag does not match and the query
    // refuses it.
    EXPECT_FALSE(fv::verQueryValue(block.data(), 4096, u"\\", info)) << "a zeroed buffer holds no version";
    const fv::FileVersion v = fv::fileVersionOf(u16(path));
    // The parts are unsigned and are added as ints, so the sum is 0 only when all four are 0.
    EXPECT_EQ(v.major + v.minor + v.third + v.fourth, 0);
  }
  // This library is intact, unlike the damaged copies above, and readelf confirms below that it
  // carries no such note.
  const fv::FileVersion none = fv::fileVersionOf(u16(VANTEL_FV_NONE));
  EXPECT_EQ(none.major + none.minor + none.third + none.fourth, 0) << "a library built without a note";
  EXPECT_EQ(readelfNote(VANTEL_FV_NONE), std::nullopt);
}

TEST(FileVersionInfoTest, AFileWithoutSectionHeadersIsReadThroughItsNoteSegment) {
  vantel::testing::TempDir dir;
  std::string program = readFile(VANTEL_FV_PROGRAM);
  // With a count of 0 the section table is passed over although its offset is still set, so the
  // version can come only from the program headers.
  program.replace(0x3C, 2, std::string(2, '\0'));  // e_shnum = 0
  writeFile(dir.file("p"), program);
  const fv::FileVersion v = fv::fileVersionOf(u16(dir.file("p")));
  EXPECT_EQ(v.major, 2);
  EXPECT_EQ(v.minor, 1);
  EXPECT_EQ(v.third, 7);
  EXPECT_EQ(v.fourth, 9);
}

}  // namespace
