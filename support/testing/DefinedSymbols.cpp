#include "support/testing/DefinedSymbols.h"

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
    symbols.push_back({type[0], name.substr(0, name.find('@'))});
  }
  return symbols;
}

}  // namespace vantel::testing
