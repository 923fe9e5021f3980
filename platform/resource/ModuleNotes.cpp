/*
 * Finds a loaded module through the dynamic loader and walks the ELF notes in its mapped image.
 * loadedObjectOf gives the load bias and name, readResourceNotes looks for the object with the
 * same pair, and readSegment hands each matching note to parseDescription. The notes' data
 * pointers lead into the mapping, so they hold only while the module stays loaded.
 */
#include "platform/resource/ModuleNotes.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "support/LittleEndian.h"

namespace platform::resource {

namespace {

constexpr char kNoteOwner[] = "Vantel";

uint64_t alignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// One note's description, checked against its declared size.
bool parseDescription(const uint8_t* desc, uint64_t descSize, ResourceNote* note) {
  if (descSize < 8) return false;
  note->language = support::loadLe16(desc);
  note->kind = support::loadLe16(desc + 2);
  const uint64_t typeLength = support::loadLe16(desc + 4);
  const uint64_t nameLength = support::loadLe16(desc + 6);
  // With a type of 6 and a name of 3 bytes the texts end at 17, so the size field is at 20 and the
  // data starts at 24.
  const uint64_t sizeAt = alignUp(8 + typeLength + nameLength, 4);
  if (sizeAt + 4 > descSize) return false;
  note->type.assign(reinterpret_cast<const char*>(desc + 8), typeLength);
  note->name.assign(reinterpret_cast<const char*>(desc + 8 + typeLength), nameLength);
  note->size = support::loadLe32(desc + sizeAt);
  if (sizeAt + 4 + note->size > descSize) return false;
  note->data = desc + sizeAt + 4;
  return true;
}

void readSegment(const uint8_t* at, uint64_t size, uint64_t alignment, std::vector<ResourceNote>* notes) {
  // Whatever p_align says, even 0, alignUp then has no zero to divide by.
  if (alignment != 8) alignment = 4;
  uint64_t offset = 0;
  while (offset + 12 <= size) {
    const uint32_t nameSize = support::loadLe32(at + offset);
    const uint32_t descSize = support::loadLe32(at + offset + 4);
    const uint32_t type = support::loadLe32(at + offset + 8);
    const uint64_t descAt = offset + 12 + alignUp(nameSize, alignment);
    const uint64_t next = descAt + alignUp(descSize, alignment);
    // An overrunning note leaves no known start for the next one, so the walk ends and keeps what
    // it has. The 64-bit offsets do not wrap on 32-bit sizes.
    if (descAt > size || next > size) return;
    ResourceNote note;
    // The owner's size counts its terminating zero, 7 bytes here.
    if (type == kResourceNoteType && nameSize == sizeof kNoteOwner &&
        std::memcmp(at + offset + 12, kNoteOwner, sizeof kNoteOwner) == 0 &&
        parseDescription(at + descAt, descSize, &note))
      notes->push_back(std::move(note));
    offset = next;
  }
}

struct Search {
  const LoadedObject* object;
  std::vector<ResourceNote>* notes;
  bool found = false;
};

int visitObject(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  const char* name = info->dlpi_name ? info->dlpi_name : "";
  // Returning 0 makes dl_iterate_phdr go on to the next object; the 1 below stops it.
  if (info->dlpi_addr != search->object->bias || search->object->name != name) return 0;
  search->found = true;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_NOTE) continue;
    readSegment(reinterpret_cast<const uint8_t*>(info->dlpi_addr + header.p_vaddr), header.p_memsz, header.p_align,
                search->notes);
  }
  return 1;
}

}  // namespace

bool loadedObjectOf(void* nativeHandle, LoadedObject* object) {
  if (!nativeHandle) return false;
  link_map* map = nullptr;
  if (::dlinfo(nativeHandle, RTLD_DI_LINKMAP, &map) != 0 || !map) return false;
  object->bias = map->l_addr;
  object->name = map->l_name ? map->l_name : "";
  return true;
}

std::vector<ResourceNote> readResourceNotes(const LoadedObject& object) {
  std::vector<ResourceNote> notes;
  Search search{&object, &notes};
  ::dl_iterate_phdr(visitObject, &search);
  return notes;
}

}  // namespace platform::resource
