/*
 * Points the debug output at a temporary file through its environment variable, calls debugLog and
 * compares the file byte for byte.
 */
#include "plugins/liveplayer/DebugLog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/debugout/DebugOutput.h"
#include "plugins/liveplayer/testing/ScopedEnvironment.h"
#include "support/testing/TempDir.h"

using liveplayer::debugLog;
using liveplayer::testing::ScopedEnvironment;

// Up to 16382 characters are kept. At 16383 the last one is lost, but the line feed is still
// added, so a cut message also ends its line.
TEST(DebugLogTest, FormatsAddsOneLineFeedAndCutsLongMessagesToTheBuffer) {
  struct Case {
    size_t length;
    size_t kept;
  } cases[] = {{0, 0}, {100, 100}, {16381, 16381}, {16382, 16382}, {16383, 16382}, {40000, 16382}};
  for (const Case& c : cases) {
    vantel::testing::TempDir dir;
    const std::string path = dir.file("debug.txt");
    ScopedEnvironment variable(platform::debugout::kDebugLogVariable, path.c_str());
    const std::string message(c.length, 'm');
    debugLog("%s", message.c_str());
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, std::string(c.kept, 'm') + "\n") << c.length;
  }
}

// The line feed follows the text directly, even after a trailing space. The second call must
// append to the file, not replace the first line.
TEST(DebugLogTest, UsesPrintfRules) {
  vantel::testing::TempDir dir;
  const std::string path = dir.file("debug.txt");
  ScopedEnvironment variable(platform::debugout::kDebugLogVariable, path.c_str());
  debugLog("create live player instance 0x%x ", 0x2au);
  debugLog("%d param= %s=%s", 1, "embed-type", "liveplayer");
  std::ifstream in(path, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, "create live player instance 0x2a \n1 param= embed-type=liveplayer\n");
}
