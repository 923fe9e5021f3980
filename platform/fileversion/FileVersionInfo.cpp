/*
 * Finds a file's version in an ELF note and hands it out in the three steps of the Windows version
 * calls: ask for the size, fill a buffer, query the buffer. The file is read with positioned
 * reads, and its header leads to the note sections or note segments, whose bytes are walked until
 * a matching note turns up. The buffer that is filled carries a tag and its own size, which the
 * query checks before it takes any field. Nothing is kept between calls, so the size call and the
 * fill call each open and search the file again.
 */
#include "platform/fileversion/FileVersionInfo.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "support/LittleEndian.h"
#include "support/TextConv.h"
#include "support/UniqueFd.h"

namespace platform::fileversion {

namespace {

using support::loadLe16;
using support::loadLe32;
using support::loadLe64;

constexpr char kOwner[] = "Vantel";  // with its NUL: 7 bytes
constexpr uint32_t kNoteType = 1;
// More note bytes than any program carries: a header that claims more is not
// believed (and not allocated).
constexpr uint64_t kMaxNoteBytes = 1 << 20;
// Section or program headers a file may list before it is not believed.
constexpr uint32_t kMaxHeaders = 1 << 16;

// What the information bytes hold: a tag, their size and the fixed part,
// each field little-endian.
constexpr uint32_t kBlockTag = 0x56545642;  // "BVTV"
// Tag and size take 8 bytes and the six dwords of the fixed part 24, which makes 32.
constexpr uint32_t kBlockSize = 8 + 6 * 4;

// Reads exactly n bytes or fails. pread may return fewer than asked, so the loop goes on from
// where it stopped; an error or the end of the file before n bytes gives false.
bool readAt(int fd, uint64_t offset, void* buf, size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

// The version dwords in one stretch of notes, if one of them is ours.
std::optional<std::pair<uint32_t, uint32_t>> findInNotes(const std::vector<unsigned char>& notes) {
  size_t at = 0;
  // Rounds up to a multiple of 4, the alignment of note fields: 7 becomes 8. It works in 64 bits
  // because a size near the 32-bit maximum would wrap to a small number and pass the bounds check.
  auto padded = [](uint64_t n) { return (n + 3) & ~uint64_t{3}; };
  // The offset never exceeds the size, since a note is stepped over only after its end was
  // checked, so the subtraction cannot wrap. 12 bytes are the three dwords of a note header.
  while (notes.size() - at >= 12) {
    const uint32_t nameSize = loadLe32(&notes[at]);
    const uint32_t descSize = loadLe32(&notes[at + 4]);
    const uint32_t type = loadLe32(&notes[at + 8]);
    const uint64_t nameAt = at + 12;
    const uint64_t descAt = nameAt + padded(nameSize);
    const uint64_t next = descAt + padded(descSize);
    if (next > notes.size()) return std::nullopt;  // a note that runs past its stretch ends the walk
    // The name size counts the terminating NUL, hence 7 for the owner. A description longer than 8
    // bytes is accepted and its first two dwords are used.
    if (type == kNoteType && nameSize == sizeof kOwner && descSize >= 8 &&
        std::memcmp(&notes[nameAt], kOwner, sizeof kOwner) == 0)
      return std::make_pair(loadLe32(&notes[descAt]), loadLe32(&notes[descAt + 4]));
    at = static_cast<size_t>(next);
  }
  return std::nullopt;
}

// The size comes from the file, so it is checked before the buffer is allocated. A stretch that
// cannot be read in full counts as holding no note.
std::optional<std::pair<uint32_t, uint32_t>> searchStretch(int fd, uint64_t offset, uint64_t size) {
  if (size == 0 || size > kMaxNoteBytes) return std::nullopt;
  std::vector<unsigned char> notes(static_cast<size_t>(size));
  if (!readAt(fd, offset, notes.data(), notes.size())) return std::nullopt;
  return findInNotes(notes);
}

// The note's two dwords, read from the note sections, or from the note
// segments when the file lists no sections.
std::optional<std::pair<uint32_t, uint32_t>> readVersionNote(const std::u16string& path) {
  support::UniqueFd fd(::open(support::utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  unsigned char eh[sizeof(Elf64_Ehdr)];
  if (!readAt(fd.get(), 0, eh, sizeof eh)) return std::nullopt;
  if (std::memcmp(eh, ELFMAG, SELFMAG) != 0 || eh[EI_CLASS] != ELFCLASS64 || eh[EI_DATA] != ELFDATA2LSB)
    return std::nullopt;
  // Fields are taken from the raw bytes by offset and decoded as little-endian, so the result does
  // not depend on the byte order or alignment rules of the machine.
  const uint64_t phOff = loadLe64(eh + offsetof(Elf64_Ehdr, e_phoff));
  const uint64_t shOff = loadLe64(eh + offsetof(Elf64_Ehdr, e_shoff));
  const uint16_t phEntSize = loadLe16(eh + offsetof(Elf64_Ehdr, e_phentsize));
  const uint16_t phNum = loadLe16(eh + offsetof(Elf64_Ehdr, e_phnum));
  const uint16_t shEntSize = loadLe16(eh + offsetof(Elf64_Ehdr, e_shentsize));
  const uint16_t shNum = loadLe16(eh + offsetof(Elf64_Ehdr, e_shnum));

  if (shOff != 0 && shNum != 0 && shEntSize >= sizeof(Elf64_Shdr) && shNum <= kMaxHeaders) {
    for (uint32_t i = 0; i < shNum; ++i) {
      unsigned char sh[sizeof(Elf64_Shdr)];
      // Steps by the entry size the file states, which may be larger than the structure; only the
      // leading part that the structure describes is read. A header that cannot be read ends the
      // whole search.
      if (!readAt(fd.get(), shOff + uint64_t{i} * shEntSize, sh, sizeof sh)) return std::nullopt;
      if (loadLe32(sh + offsetof(Elf64_Shdr, sh_type)) != SHT_NOTE) continue;
      if (auto v = searchStretch(fd.get(), loadLe64(sh + offsetof(Elf64_Shdr, sh_offset)),
                                 loadLe64(sh + offsetof(Elf64_Shdr, sh_size))))
        return v;
    }
    // A file with a usable section table is judged by its sections alone; the segments are not
    // tried as a second chance.
    return std::nullopt;
  }
  if (phOff != 0 && phNum != 0 && phEntSize >= sizeof(Elf64_Phdr)) {
    for (uint32_t i = 0; i < phNum; ++i) {
      unsigned char ph[sizeof(Elf64_Phdr)];
      if (!readAt(fd.get(), phOff + uint64_t{i} * phEntSize, ph, sizeof ph)) return std::nullopt;
      if (loadLe32(ph + offsetof(Elf64_Phdr, p_type)) != PT_NOTE) continue;
      if (auto v = searchStretch(fd.get(), loadLe64(ph + offsetof(Elf64_Phdr, p_offset)),
                                 loadLe64(ph + offsetof(Elf64_Phdr, p_filesz))))
        return v;
    }
  }
  return std::nullopt;
}

}  // namespace

uint32_t getFileVersionInfoSize(const std::u16string& path) { return readVersionNote(path) ? kBlockSize : 0; }

// The buffer is checked before the file is opened, and it is written only once the note has been
// found, so a failed call leaves it unchanged.
bool getFileVersionInfo(const std::u16string& path, uint32_t len, void* data) {
  if (!data || len < kBlockSize) return false;
  const auto note = readVersionNote(path);
  if (!note) return false;
  unsigned char block[kBlockSize];
  // The order here is the layout that verQueryValue reads back: tag at 0, size at 4, signature at
  // 8, structure version at 12, then the file version and the product version. The note holds one
  // version, which fills both.
  const uint32_t fields[] = {kBlockTag,   kBlockSize,  FixedFileInfo::kSignature, 0x00010000, note->first, note->second,
                             note->first, note->second};
  for (size_t i = 0; i < std::size(fields); ++i) support::storeLe32(block + 4 * i, fields[i]);
  std::memcpy(data, block, sizeof block);
  return true;
}

// All checks come before the first assignment, so the caller's structure is untouched when the
// result is false.
bool verQueryValue(const void* data, uint32_t len, std::u16string_view subBlock, FixedFileInfo& info) {
  if (!data || len < kBlockSize || subBlock != u"\\") return false;
  const auto* p = static_cast<const unsigned char*>(data);
  if (loadLe32(p) != kBlockTag || loadLe32(p + 4) != kBlockSize || loadLe32(p + 8) != FixedFileInfo::kSignature)
    return false;
  info.signature = loadLe32(p + 8);
  info.strucVersion = loadLe32(p + 12);
  info.fileVersionMS = loadLe32(p + 16);
  info.fileVersionLS = loadLe32(p + 20);
  info.productVersionMS = loadLe32(p + 24);
  info.productVersionLS = loadLe32(p + 28);
  return true;
}

FileVersion fileVersionOf(const std::u16string& path) {
  FileVersion v;
  const uint32_t size = getFileVersionInfoSize(path);
  if (size == 0) return v;
  unsigned char buffer[4096] = {};
  FixedFileInfo info;
  if (!getFileVersionInfo(path, sizeof buffer, buffer) || !verQueryValue(buffer, sizeof buffer, u"\\", info)) return v;
  v.major = static_cast<uint16_t>(info.fileVersionMS >> 16);
  v.minor = static_cast<uint16_t>(info.fileVersionMS & 0xFFFF);
  v.third = static_cast<uint16_t>(info.fileVersionLS >> 16);
  v.fourth = static_cast<uint16_t>(info.fileVersionLS & 0xFFFF);
  return v;
}

}  // namespace platform::fileversion
