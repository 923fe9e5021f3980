/*
 * Runs nm and turns its listing into symbols, line by line. exportedNames() asks definedSymbols()
 * for the dynamic table, drops the linker's own names and gathers the rest, demangled, in a sorted
 * set where equal names merge.
 */
#include "support/testing/DefinedSymbols.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "support/testing/RunProcess.h"

namespace vantel::testing {

std::vector<DefinedSymbol> definedSymbols(const std::string& file, const std::vector<std::string>& nmArgs) {
  std::vector<std::string> argv = {"nm", "--defined-only"};
  argv.insert(argv.end(), nmArgs.begin(), nmArgs.end());
  argv.push_back(file);
  const ProcessResult result = runProcess(argv);
  if (result.status != 0) throw std::runtime_error("nm " + file + ": " + result.describe());
  std::vector<DefinedSymbol> symbols;
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name) || type.size() != 1) continue;  // archive member headers
    // "foo@@V1" is cut at 3 to "foo"; without an '@', find gives npos and substr keeps the whole
    // name.
    symbols.push_back({type[0], name.substr(0, name.find('@'))});
  }
  return symbols;
}

std::set<std::string> exportedNames(const std::string& sharedLibrary) {
  static const std::set<std::string> linkerDefined = {"_init", "_fini", "__bss_start", "_edata", "_end"};
  std::set<std::string> names;
  for (const DefinedSymbol& s : definedSymbols(sharedLibrary, {"-D"})) {
    if (linkerDefined.count(s.name)) continue;
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free. A plain C name such as
    // "main" is not a mangled one, so it is kept as stored.
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(s.name.c_str(), nullptr, nullptr, &status),
                                                     &std::free);
    names.insert(status == 0 && text ? std::string(text.get()) : s.name);
  }
  return names;
}

}  // namespace vantel::testing
