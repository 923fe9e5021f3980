// The COM apartment of each thread: CoInitializeEx joins the calling thread
// to the multithreaded or a single-threaded apartment and counts the calls;
// CoUninitialize undoes one. A thread already in one kind of apartment is
// refused the other with RPC_E_CHANGED_MODE, which callers must not undo.
#pragma once

#include <cstdint>

#include "platform/com/ComTypes.h"

namespace platform::com {

inline constexpr uint32_t COINIT_MULTITHREADED = 0x0;
inline constexpr uint32_t COINIT_APARTMENTTHREADED = 0x2;
// CoInitializeEx answers S_FALSE when the thread was in that apartment
// already (still to be undone).
inline constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);

HRESULT CoInitializeEx(void* reserved, uint32_t flags);
void CoUninitialize();

// The calling thread's apartment: -1 none, else its COINIT_ flag.
int32_t currentApartment();

}  // namespace platform::com
