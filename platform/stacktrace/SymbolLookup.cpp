#include "platform/stacktrace/SymbolLookup.h"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace platform::stacktrace {

namespace {

// The reader of this process's modules: made on first use, refreshed when an
// address lies in none of the modules it knows (one loaded since), and kept
// until exit (threads may still ask while others end).
class ModuleReader {
 public:
  static ModuleReader& instance() {
    static ModuleReader* reader = new ModuleReader();
    return *reader;
  }

  std::mutex& lock() { return lock_; }

  // The module holding `address`; must be called with the lock held.
  Dwfl_Module* moduleOf(Dwarf_Addr address) {
    if (dwfl_ == nullptr) return nullptr;
    Dwfl_Module* module = dwfl_addrmodule(dwfl_, address);
    if (module == nullptr) {
      report(true);
      module = dwfl_addrmodule(dwfl_, address);
    }
    return module;
  }

 private:
  ModuleReader() {
    static const Dwfl_Callbacks callbacks = {
        .find_elf = dwfl_linux_proc_find_elf,
        .find_debuginfo = dwfl_standard_find_debuginfo,
        .section_address = nullptr,
        .debuginfo_path = nullptr,
    };
    dwfl_ = dwfl_begin(&callbacks);
    report(false);
  }

  void report(bool adding) {
    if (dwfl_ == nullptr) return;
    if (adding) {
      dwfl_report_begin_add(dwfl_);
    } else {
      dwfl_report_begin(dwfl_);
    }
    dwfl_linux_proc_report(dwfl_, getpid());
    dwfl_report_end(dwfl_, nullptr, nullptr);
  }

  std::mutex lock_;
  Dwfl* dwfl_ = nullptr;
};

// The call instruction ends one byte before the return address at the latest.
Dwarf_Addr callAddress(const void* returnAddress) {
  const auto address = reinterpret_cast<uintptr_t>(returnAddress);
  return address == 0 ? 0 : address - 1;
}

std::string demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(name);
}

}  // namespace

std::optional<std::string> functionOfReturnAddress(const void* address) {
  ModuleReader& reader = ModuleReader::instance();
  std::lock_guard<std::mutex> hold(reader.lock());
  const Dwarf_Addr call = callAddress(address);
  Dwfl_Module* module = reader.moduleOf(call);
  if (module == nullptr) return std::nullopt;
  const char* name = dwfl_module_addrname(module, call);
  if (name == nullptr) return std::nullopt;
  return demangled(name);
}

std::optional<SourceLine> sourceLineOfReturnAddress(const void* address) {
  ModuleReader& reader = ModuleReader::instance();
  std::lock_guard<std::mutex> hold(reader.lock());
  const Dwarf_Addr call = callAddress(address);
  Dwfl_Module* module = reader.moduleOf(call);
  if (module == nullptr) return std::nullopt;
  Dwfl_Line* line = dwfl_module_getsrc(module, call);
  if (line == nullptr) return std::nullopt;
  int lineNumber = 0;
  const char* file = dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr);
  if (file == nullptr || lineNumber <= 0) return std::nullopt;
  return SourceLine{file, static_cast<unsigned long>(lineNumber)};
}

}  // namespace platform::stacktrace
