#include "media/api/RkProcessManagerListener.h"

#include "media/api/IRkPlayerAdapterListener.h"

namespace {
// The SDK's error for a lost player host.
constexpr int32_t kHostLostErrorType = 1001;
constexpr int32_t kHostLostErrorCode = 11090101;
}  // namespace

void RkProcessManagerListener::OnSubprocessExited() {
  if (IRkPlayerAdapterListener* listener = m_listener.load(std::memory_order_acquire)) {
    listener->OnError(kHostLostErrorType, kHostLostErrorCode);
  }
}
