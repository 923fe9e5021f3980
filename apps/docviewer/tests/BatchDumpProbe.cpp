// A test helper: installs the viewer's batch-mode crash handler, then
// crashes with a bad write at a known address.
#include <csignal>
#include <cstdint>

#include "apps/docviewer/office_view/startup/OfficeViewMain.h"

int main() {
  docviewer::InstallBatchDumpWriter();
  volatile int* bad = reinterpret_cast<int*>(static_cast<uintptr_t>(0x10));
  *bad = 1;
  return 0;
}
