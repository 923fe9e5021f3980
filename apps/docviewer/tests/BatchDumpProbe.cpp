// A test helper: installs the viewer's batch-mode crash handler, then
// crashes with a bad write at a known address.
#include <csignal>
#include <cstdint>

#include "apps/docviewer/office_view/startup/OfficeViewMain.h"

int main() {
  docviewer::InstallBatchDumpWriter();
  // The address comes through a volatile, so that the compiler neither
  // drops the write nor warns about a pointer it can see is no object.
  volatile uintptr_t address = 0x10;
  volatile int* bad = reinterpret_cast<volatile int*>(address);
  *bad = 1;
  return 0;
}
