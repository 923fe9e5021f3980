// A view of a file mapping in this process's memory, unmapped when it goes
// (UnmapViewOfFile). An empty view stands for a failed MapViewOfFile.
#pragma once

#include <cstddef>
#include <utility>

namespace platform::filemapping {

class MappedView {
 public:
  MappedView() = default;
  MappedView(void* address, size_t size) : address_(address), size_(size) {}
  ~MappedView();
  MappedView(MappedView&& other) noexcept
      : address_(std::exchange(other.address_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  MappedView& operator=(MappedView&& other) noexcept;
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;

  void* data() const { return address_; }
  size_t size() const { return size_; }
  explicit operator bool() const { return address_ != nullptr; }

 private:
  void* address_ = nullptr;
  size_t size_ = 0;
};

}  // namespace platform::filemapping
