/*
 * Tracks for each thread which apartment it joined and how many joins are still to be undone. The
 * record is thread_local, so it needs no lock, and CoUninitialize affects the calling thread
 * alone.
 */
#include "platform/com/Apartment.h"

namespace platform::com {

namespace {

struct ThreadApartment {
  int32_t kind = -1;
  int32_t initCount = 0;
};

thread_local ThreadApartment t_apartment;

}  // namespace

HRESULT CoInitializeEx(void* reserved, uint32_t flags) {
  if (reserved) return E_INVALIDARG;
  const int32_t kind = (flags & COINIT_APARTMENTTHREADED) ? static_cast<int32_t>(COINIT_APARTMENTTHREADED)
                                                          : static_cast<int32_t>(COINIT_MULTITHREADED);
  ThreadApartment& apartment = t_apartment;
  if (apartment.initCount > 0 && apartment.kind != kind) return RPC_E_CHANGED_MODE;
  apartment.kind = kind;
  // The count is tested before it grows: a first join sees 0 and gives S_OK, a second sees 1,
  // gives S_FALSE and leaves 2 to undo.
  return apartment.initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  ThreadApartment& apartment = t_apartment;
  if (apartment.initCount == 0) return;
  if (--apartment.initCount == 0) apartment.kind = -1;
}

int32_t currentApartment() { return t_apartment.kind; }

}  // namespace platform::com
