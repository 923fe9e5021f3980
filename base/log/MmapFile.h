// A file mapped read-write into memory: the log appender's cache file.
#pragma once

#include <cstddef>
#include <string>

namespace halden::hlog {

class MmapFile {
 public:
  MmapFile() = default;
  ~MmapFile() { close(); }
  MmapFile(const MmapFile&) = delete;
  MmapFile& operator=(const MmapFile&) = delete;

  bool isOpen() const { return data_ != nullptr; }
  void* data() const { return data_; }
  size_t size() const { return size_; }
  void close();

 private:
  friend bool openMmapFile(const std::string& path, size_t size, MmapFile& file);
  void* data_ = nullptr;
  size_t size_ = 0;
  int fd_ = -1;  // held open for its lock
};

// Maps `path` read-write at exactly `size` bytes, creating the file (mode
// 0600) when missing and resizing one of another size; the contents that fit
// are kept. Unmaps an earlier mapping of `file` first. The file is locked for
// as long as it is mapped: while another process (or mapping) holds it, this
// fails, so two writers never share one cache block.
bool openMmapFile(const std::string& path, size_t size, MmapFile& file);
void closeMmapFile(MmapFile& file);

}  // namespace halden::hlog
