/*
 * Releases a view's pages with munmap when the view is destroyed or assigned over.
 */
#include "platform/filemapping/MappedView.h"

#include <sys/mman.h>

namespace platform::filemapping {

MappedView::~MappedView() {
  if (address_ != nullptr) ::munmap(address_, size_);
}

MappedView& MappedView::operator=(MappedView&& other) noexcept {
  if (this != &other) {
    if (address_ != nullptr) ::munmap(address_, size_);
    // The source is left empty, so its destructor unmaps nothing.
    address_ = std::exchange(other.address_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

}  // namespace platform::filemapping
