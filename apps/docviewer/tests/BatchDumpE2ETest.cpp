// The batch-mode crash dump: a crashing child leaves
// <its folder>/VantelPagrin.exe<pid>-core.dmp, read back by Python's struct.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "crashreport/testing/CrashTestSupport.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

// The probe is copied into a temporary folder of its own, so the dump found there can only come
// from this run.
TEST(BatchCrashDump, CrashLeavesADumpBesideTheProgram) {
  vantel::testing::TempDir dir("pagrin-dump-");
  const std::string program = dir.file("batch_dump_probe");
  crashtest::copyExecutable(crashtest::binDir() + "/../tests/batch_dump_probe", program);
  const auto child = crashtest::runChild(program, {});
  EXPECT_TRUE(child.killedBy(SIGSEGV)) << child.describe();
  std::string dump;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    // rfind with position 0 matches only at the start of the name. The length test comes before
    // substr, whose start would wrap round for names shorter than the nine characters of
    // "-core.dmp".
    if (name.rfind("VantelPagrin.exe", 0) == 0 && name.size() > 9 && name.substr(name.size() - 9) == "-core.dmp")
      dump = e.path().string();
  }
  ASSERT_FALSE(dump.empty());
  // The "<" format is little-endian without padding: 8+4+4+8+4+4+4 = 36 bytes of header, then n
  // entries of 8 bytes each.
  const std::string script =
      "import struct, sys, os\n"
      "b = open(sys.argv[1], 'rb').read()\n"
      "magic, sig, code, addr, pid, tid, n = struct.unpack_from('<8sIIQIII', b)\n"
      "assert magic == b'VPDUMP1\\0', magic\n"
      "assert len(b) == 36 + 8 * n, (len(b), n)\n"
      "name = os.path.basename(sys.argv[1])\n"
      "assert name == 'VantelPagrin.exe%d-core.dmp' % pid, name\n"
      "print(sig, hex(addr), pid == tid, n > 0)\n";
  const auto r = vantel::testing::runProcess({"/usr/bin/python3", "-c", script, dump});
  EXPECT_EQ(r.status, 0) << r.describe();
  // 0x10 is the address the probe writes to, and pid equals tid because it crashes on its main
  // thread.
  EXPECT_EQ(r.out, std::to_string(SIGSEGV) + " 0x10 True True\n");
}

}  // namespace
