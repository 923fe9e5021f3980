// The messenger's outside sub-process, as far as the browser host sees it:
// loads libVantelBrowserWin.so from this program's folder, calls its dllMain
// on the main thread and exits with its result (-1 is status 255). The
// host's switches are this program's own; the library reads them itself.
//
//   browser_host_runner --vantel_pid=<messenger pid> --process_name=<name> [host switches...]
//
// Exit status 2 when the library or its entry cannot be found.
#include <cstdio>

#include "base/cmdline/ProgramUsage.h"
#include "platform/module/Module.h"

int main(int argc, char** argv) {
  const base::ProgramUsage usage(
      "browser_host_runner",
      "usage: browser_host_runner --vantel_pid=PID --process_name=NAME [host switches...]\n"
      "Loads libVantelBrowserWin.so beside this program, runs its dllMain on the main thread and exits\n"
      "with its result (-1 is 255). The switches are the host's own. Exit 2 when the library or its\n"
      "entry cannot be found.\n");
  if (base::ProgramUsage::asksForHelp(argc, argv)) return usage.help();
  namespace module = platform::module;
  module::ModuleHandle host = module::LoadLibrary("VantelBrowserWin.dll");
  if (!host) {
    std::fprintf(stderr, "browser_host_runner: cannot load VantelBrowserWin: %s\n", module::lastLoadError().c_str());
    return 2;
  }
  auto entry = reinterpret_cast<int (*)()>(module::GetProcAddress(host, "dllMain"));
  if (!entry) {
    std::fprintf(stderr, "browser_host_runner: VantelBrowserWin has no dllMain\n");
    return 2;
  }
  return entry();
}
