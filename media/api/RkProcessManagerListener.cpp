/*
 * Turns the subprocess's exit into a single error call on the current listener.
 */
#include "media/api/RkProcessManagerListener.h"

#include "media/api/IRkPlayerAdapterListener.h"

void RkProcessManagerListener::OnSubprocessExited() {
  // The exchange claims the report in one atomic step, so two racing reporters cannot both pass.
  if (m_hostLossReported->exchange(true)) return;
  if (IRkPlayerAdapterListener* listener = m_listener.load(std::memory_order_acquire)) {
    listener->OnError(kRkHostLostErrorType, kRkHostLostErrorCode);
  }
}
