// The symbols a program, a shared library or an archive defines, as binutils'
// nm lists them: for tests that check what a library exports against a reading
// of the file that is not our own.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace vantel::testing {

struct DefinedSymbol {
  char type;         // nm's letter: T code, D/B/R data, W/V weak, u unique; lower case for local ones
  std::string name;  // as stored (mangled), without a symbol version
};

// `nm --defined-only <nmArgs> <file>` ({"-D"} for the dynamic symbol table);
// the member headers of an archive are skipped. Throws std::runtime_error
// with nm's messages when nm fails.
std::vector<DefinedSymbol> definedSymbols(const std::string& file, const std::vector<std::string>& nmArgs = {});

// What a shared library exports: the demangled names of its dynamic symbol
// table, without the few the linker defines in every shared object.
std::set<std::string> exportedNames(const std::string& sharedLibrary);

}  // namespace vantel::testing
