// Hostile model files loaded in a child program under an allocation cap:
// every truncation of a three-operator model, the largest counts at every
// count field, a tuning tree 10^5 deep, graph inputs and outputs that name
// no operand. Each fails, with the count message where a count exceeds the
// bytes left and without a message for a short read, and nothing allocates
// past the cap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "nn/framework/runtime/tests/ModelTestSupport.h"

namespace drav {
namespace {

TEST(ModelHostileTest, EveryFileFailsCleanlyUnderAnAllocationCap) {
  test::WrittenModels corpus({"hostile"});
#if defined(VANTEL_SANITIZE)
  // Any allocation above 64 MiB is a sanitizer report, which ends the child.
  const char* inherited = std::getenv("ASAN_OPTIONS");
  const std::vector<std::string> env = {"ASAN_OPTIONS=" + std::string(inherited != nullptr ? inherited : "") +
                                        ":allocator_may_return_null=0:max_allocation_size_mb=64"};
  const std::string cap = "0";
#else
  const std::vector<std::string> env;
  const std::string cap = "256";
#endif
  const auto result = test::runRuntimeChild({"load-corpus", corpus.dir(), cap}, env);
  ASSERT_EQ(result.status, 0) << result.describe().substr(0, 4000);

  std::map<std::string, std::string> expected;
  {
    std::istringstream in(test::readFile(corpus.path("expected.tsv")));
    for (std::string line; std::getline(in, line);) {
      const size_t tab = line.find('\t');
      expected[line.substr(0, tab)] = line.substr(tab + 1);
    }
  }
  ASSERT_GT(expected.size(), 1000u);
  size_t seen = 0;
  size_t withMessage = 0;
  for (const std::string& line : test::linesOf(result.out)) {
    const size_t first = line.find('\t');
    const size_t second = line.find('\t', first + 1);
    ASSERT_NE(second, std::string::npos) << line;
    const std::string name = line.substr(0, first);
    if (name == "base") {
      EXPECT_EQ(line.substr(first + 1, 1), "1") << "the untouched model loads";
      continue;
    }
    const auto found = expected.find(name);
    ASSERT_NE(found, expected.end()) << name;
    ++seen;
    EXPECT_EQ(line.substr(first + 1, 1), "0") << name << " loaded";
    EXPECT_EQ(line.substr(second + 1), found->second) << name;
    if (!found->second.empty()) ++withMessage;
  }
  EXPECT_EQ(seen, expected.size());
  // Most truncations cut a count's payload short and are reported as such.
  EXPECT_GT(withMessage, expected.size() / 2);
}

}  // namespace
}  // namespace drav
