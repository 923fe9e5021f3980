// Named file mappings in the paging file: the mapping NAME is the POSIX
// shared-memory object "/vantel.<uid>.NAME" (the bytes '/', '\' and NUL of
// NAME written as %XX; a name too long for the system is an error, never cut).
//
// Unlike CreateFileMapping, creating never hands back an object that already
// exists with its old size: the creator makes a fresh object of exactly the
// size asked for (O_EXCL, mode 0600, its pages reserved so that a full system
// fails the create rather than a later write), replacing one of ours that was
// left under the name; an object of another user is an error. The creator
// unlinks the name when it drops the object, so an object lives on only while
// a peer still has it open or mapped. A peer opens an existing object and
// never creates one. Every view is checked against the object's real size
// first: a view beyond the object fails, it never faults later.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/filemapping/MappedView.h"
#include "support/UniqueFd.h"

namespace platform::filemapping {

class FileMapping {
 public:
  // The shared-memory object name of mapping `name`, or kErrorInvalidName.
  static int objectName(std::string_view name, std::string& object);

  // Makes a fresh object of `size` bytes (size > 0). 0 and the mapping, or
  // kErrorInvalidName, kErrorInvalidParameter (size 0), kErrorAccessDenied
  // (another user's object has the name), kErrorNotEnoughMemory.
  static int create(std::string_view name, uint64_t size, std::unique_ptr<FileMapping>& mapping);
  // Opens the existing object (OpenFileMapping), for reading only unless
  // `writable`. kErrorFileNotFound when there is none, kErrorAccessDenied for
  // another user's.
  static int open(std::string_view name, bool writable, std::unique_ptr<FileMapping>& mapping);

  // The creator unlinks the name, unless it names another object by now.
  ~FileMapping();
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  // The object's size as the system has it now.
  uint64_t size() const;
  // True while the name still refers to this object (a creator may have made
  // a new one under it since this one was opened).
  bool stillNamed() const;

  // Maps `length` bytes from `offset` (MapViewOfFile). An empty view, with
  // the reason in `error` when given, for a length of 0, a range beyond the
  // object, a write view of a read-only mapping or a failed map.
  MappedView map(bool writable, uint64_t offset, uint64_t length, int* error = nullptr) const;

  // Writes `length` bytes at `offset` through the object itself, not a view:
  // 0, or kErrorInvalidParameter when the object now ends before offset +
  // length. Unlike a copy into a view, this cannot fault when the creator
  // cuts the object meanwhile (a POSIX object may shrink; a cut between the
  // size check and the write leaves the object grown back to the write's end).
  int writeAt(uint64_t offset, const void* data, uint64_t length) const;

 private:
  FileMapping(support::UniqueFd fd, std::string object, bool writable, bool creator, dev_t dev, ino_t ino);

  support::UniqueFd fd_;
  std::string object_;
  bool writable_;
  bool creator_;
  dev_t dev_;
  ino_t ino_;
};

}  // namespace platform::filemapping
