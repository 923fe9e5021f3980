// skin_pack against the package format written again in Python from its
// description (ui/toolkit/package/testing/zp_pack.py): what Python packs,
// skin_pack reads byte for byte; what skin_pack packs, Python reads back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

using vantel::testing::ProcessResult;
using vantel::testing::runProcess;

namespace {

const std::string kPython = "/usr/bin/python3";
const std::string kPacker = std::string(UI_PACKAGE_TESTING_DIR) + "/zp_pack.py";

std::string skinPack() {
  const char* bin = std::getenv("VANTEL_BIN_DIR");
  return std::string(bin ? bin : ".") + "/skin_pack";
}

std::string rows(size_t size, int seed) {
  std::string out;
  for (int i = 0; out.size() < size; ++i) out += "<Item index=\"" + std::to_string(i * 5 + seed) + "\"/>\n";
  out.resize(size);
  return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string fileBytes(const std::string& path) { return vantel::testing::readFileBytes(path); }

// Random bytes that do not compress.
std::string noise(size_t size) {
  std::string out(size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : out) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

}  // namespace

// Stored, single-chunk and multi-chunk files (4096-byte chunks, 10 KB)
// packed by Python: skin_pack cat gives the bytes back under any spelling of
// the name that the hash treats alike.
TEST(SkinPack, ReadsWhatThePythonPackerWrites) {
  vantel::testing::TempDir dir;
  struct File {
    std::string mode, name, bytes, lookup;
  };
  const std::vector<File> files = {
      {"stored", "Dialog\\ConfirmDialog.xml", rows(700, 1), "dialog/confirmdialog.XML"},
      {"compressed", "Theme\\default\\theme_default.xml", rows(3000, 2), "THEME/Default/Theme_Default.xml"},
      {"compressed", "shadow\\big.xml", rows(10 * 1024, 3), "Shadow\\BIG.xml"},
      {"compressed", "Res@2x\\noise.bin", noise(10 * 1024), "res@2X/NOISE.BIN"},
      {"compressed", "toast\\empty.xml", "", "toast/empty.xml"},
      {"stored", "plugins\\中文.txt", "非 ASCII", "PLUGINS/中文.txt"},
  };
  std::vector<std::string> argv = {kPython, kPacker, "pack", dir.file("py.vqz"), "--chunk=4096"};
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string source = dir.file("src" + std::to_string(i));
    writeFile(source, files[i].bytes);
    argv.push_back(files[i].mode + ":" + files[i].name + "=" + source);
  }
  const ProcessResult packed = runProcess(argv);
  ASSERT_EQ(packed.status, 0) << packed.describe();

  for (size_t i = 0; i < files.size(); ++i) {
    const std::string out = dir.file("out" + std::to_string(i));
    const ProcessResult cat = runProcess({skinPack(), "cat", dir.file("py.vqz"), files[i].lookup});
    ASSERT_EQ(cat.status, 0) << files[i].lookup << ": " << cat.describe();
    writeFile(out, cat.out);
    const ProcessResult cmp = runProcess({"cmp", out, dir.file("src" + std::to_string(i))});
    EXPECT_EQ(cmp.status, 0) << files[i].name << ": " << cmp.describe();
  }
  // Both readers list the package alike.
  const ProcessResult ours = runProcess({skinPack(), "list", dir.file("py.vqz")});
  const ProcessResult theirs = runProcess({kPython, kPacker, "list", dir.file("py.vqz")});
  ASSERT_EQ(ours.status, 0) << ours.describe();
  EXPECT_EQ(ours.out, theirs.out);
  EXPECT_NE(ours.out.find("Dialog\\ConfirmDialog.xml\t700\t700\t0\n"), std::string::npos) << ours.out;
}

// What skin_pack packs, the Python reader reads back byte for byte.
TEST(SkinPack, PackagesItMakesReadBackThroughThePythonReader) {
  vantel::testing::TempDir dir;
  const std::string tree = dir.file("skin");
  const std::vector<std::pair<std::string, std::string>> files = {
      {"Dialog/ConfirmDialog.xml", rows(900, 1)},
      {"Common/empty.txt", ""},
      {"Common/one.txt", "1"},  // compressed would grow: stored
      {"Theme/default/theme_default.xml", rows(20000, 2)},
      {"Res@2x/shadow/noise.png", noise(9000)},
      {"webview/页面.html", rows(5000, 3)},
      {"a/B/c/d/e.txt", rows(100, 4)},
  };
  for (const auto& [name, bytes] : files) writeFile(tree + "/" + name, bytes);
  for (const std::vector<std::string>& options : {std::vector<std::string>{"--chunk=4096"}, std::vector<std::string>{},
                                                  std::vector<std::string>{"--compress-min=1000"}}) {
    const std::string package = dir.file("made.vqz");
    std::vector<std::string> argv = {skinPack(), "create", package, tree};
    argv.insert(argv.end(), options.begin(), options.end());
    const ProcessResult made = runProcess(argv);
    ASSERT_EQ(made.status, 0) << made.describe();
    const std::string out = dir.file("extracted");
    std::filesystem::remove_all(out);
    const ProcessResult extracted = runProcess({kPython, kPacker, "extract", package, out});
    ASSERT_EQ(extracted.status, 0) << extracted.describe();
    for (const auto& [name, bytes] : files) EXPECT_EQ(fileBytes(out + "/" + name), bytes) << name;

    // One line per file, in byte order of the '\'-separated names.
    const ProcessResult listed = runProcess({skinPack(), "list", package});
    const ProcessResult reference = runProcess({kPython, kPacker, "list", package});
    EXPECT_EQ(listed.out, reference.out);
    std::vector<std::string> names;
    for (size_t at = 0; at < listed.out.size();) {
      const size_t end = listed.out.find('\n', at);
      names.push_back(listed.out.substr(at, listed.out.find('\t', at) - at));
      at = end + 1;
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(names.size(), files.size());
    EXPECT_EQ(names.front(), "Common\\empty.txt");
    const bool small = options.size() == 1 && options[0] == "--compress-min=1000";
    EXPECT_NE(listed.out.find(small ? "Dialog\\ConfirmDialog.xml\t900\t900\t0" : "Dialog\\ConfirmDialog.xml\t900\t"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("Common\\one.txt\t1\t1\t0\n"), std::string::npos) << listed.out;
  }
}

TEST(SkinPack, ErrorsAndTheirExitStatus) {
  vantel::testing::TempDir dir;
  writeFile(dir.file("skin/a.txt"), "a");
  writeFile(dir.file("not-a-package"),
            "plain text that is no package at all, longer than a header would be........"
            "................................................................");
  ASSERT_EQ(runProcess({skinPack(), "create", dir.file("ok.vqz"), dir.file("skin")}).status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{}, 2},
      {{"create", dir.file("x.vqz")}, 2},
      {{"create", dir.file("x.vqz"), dir.file("skin"), "--chunk=4095"}, 2},
      {{"create", dir.file("x.vqz"), dir.file("skin"), "--chunk=x"}, 2},
      {{"create", dir.file("x.vqz"), dir.file("skin"), "--level=9"}, 2},
      {{"create", dir.file("x.vqz"), dir.file("missing")}, 1},
      {{"create", dir.file("no/such/folder/x.vqz"), dir.file("skin")}, 1},
      {{"list"}, 2},
      {{"list", dir.file("not-a-package")}, 3},
      {{"list", dir.file("missing.vqz")}, 3},
      {{"cat", dir.file("ok.vqz"), "b.txt"}, 1},
      {{"cat", dir.file("not-a-package"), "a.txt"}, 3},
      {{"cat", dir.file("ok.vqz")}, 2},
      {{"unpack", dir.file("ok.vqz")}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {skinPack()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProcessResult run = runProcess(argv);
    EXPECT_EQ(run.status, c.status) << run.describe();
    EXPECT_FALSE(run.err.empty()) << run.describe();
    EXPECT_TRUE(run.out.empty()) << run.describe();
  }
  const ProcessResult cat = runProcess({skinPack(), "cat", dir.file("ok.vqz"), "A.TXT"});
  EXPECT_EQ(cat.status, 0);
  EXPECT_EQ(cat.out, "a");
}

// Entries whose sizes lie: cat answers exit status 1 with one line naming the
// file and what is wrong, allocating nothing for the size claimed (a claim
// of 4 GiB once ended the process), and a real file just inside the bound a
// package's bytes set still comes out whole.
TEST(SkinPack, CatOfAnEntryThatLiesAboutItsSize) {
  vantel::testing::TempDir dir;
  writeFile(dir.file("a.txt"), "0123456789");
  writeFile(dir.file("zeros.bin"), std::string(1 << 20, '\0'));
  ASSERT_EQ(runProcess({kPython, kPacker, "pack", dir.file("base.vqz"), "--raw-tables", "--chunk=2097152",
                        "stored:a.txt=" + dir.file("a.txt"), "compressed:zeros.bin=" + dir.file("zeros.bin")})
                .status,
            0);
  // A copy of the package with entry INDEX's uint32 at FIELD set to VALUE,
  // and the entry's own chunk size to the same (one chunk whatever the size;
  // the entry table is raw, so it is patched in place).
  auto patched = [&](const std::string& name, int index, int field, uint32_t value) {
    const ProcessResult run = runProcess({kPython, "-c", R"(
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
index, field, value = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
table = struct.unpack_from('<Q', data, 16)[0]
size = struct.unpack_from('<I', data, 52)[0] or 48
struct.pack_into('<I', data, table + index * size + field, value)
struct.pack_into('<I', data, table + index * size + 28, max(value, 4096))
open(sys.argv[2], 'wb').write(bytes(data))
)",
                                          dir.file("base.vqz"), dir.file(name), std::to_string(index),
                                          std::to_string(field), std::to_string(value)});
    EXPECT_EQ(run.status, 0) << run.describe();
    return dir.file(name);
  };
  constexpr int kStoredSize = 16, kUncompressedSize = 20;
  const uint64_t packageBytes = fileBytes(dir.file("base.vqz")).size();
  const uint64_t bound = 1032 * packageBytes + 64;  // what deflate can make of the package's bytes
  struct Case {
    std::string package, name, error;
  };
  const Case cases[] = {
      {patched("stored4g.vqz", 0, kStoredSize, 0xFFFFFFFFu), "a.txt", "a.txt cannot be opened"},
      {patched("storedlong.vqz", 0, kStoredSize, 100000), "a.txt", "a.txt cannot be opened"},
      {patched("inflate4g.vqz", 1, kUncompressedSize, 0xFFFFFFFFu), "zeros.bin", "zeros.bin claims 4294967295"},
      {patched("inflateout.vqz", 1, kUncompressedSize, uint32_t(bound + 1)), "zeros.bin",
       "zeros.bin claims " + std::to_string(bound + 1)},
      {patched("inflatein.vqz", 1, kUncompressedSize, uint32_t(bound)), "zeros.bin", "zeros.bin cannot be read whole"},
      {patched("inflatelong.vqz", 1, kUncompressedSize, (1 << 20) + 1), "zeros.bin", "zeros.bin cannot be read whole"},
  };
  for (const Case& c : cases) {
    const ProcessResult run = runProcess({skinPack(), "cat", c.package, c.name});
    EXPECT_EQ(run.status, 1) << run.describe();
    EXPECT_NE(run.err.find("skin_pack: " + c.error), std::string::npos) << run.describe();
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.describe();
  }
  const ProcessResult whole = runProcess({skinPack(), "cat", dir.file("base.vqz"), "zeros.bin"});
  EXPECT_EQ(whole.status, 0) << whole.describe();
  EXPECT_EQ(whole.out, std::string(1 << 20, '\0'));
}

// Two files whose names are one to the package (the name hash alone finds a
// file, and it lowers ASCII capitals and takes '\' as '/') cannot both be
// packed: create refuses the folder with exit status 1 and a line naming both
// files, and writes nothing, not even over a package that was at its path.
// Adding the second once replaced the first without a word, and cat of its
// name gave the other file's bytes.
TEST(SkinPack, CreateRefusesFilesWhoseNamesShareAHash) {
  vantel::testing::TempDir dir;
  struct Case {
    std::string what;
    std::vector<std::string> files;  // paths under the folder; the first two collide
  };
  const std::vector<Case> cases = {
      // 98 x 131 + 33 = 97 x 131 + 164 (U+00A4).
      {"different names, one hash", {"B!", "A\u00A4", "other.txt"}},
      {"names apart only in ASCII case", {"Dialog/Confirm.xml", "dialog/CONFIRM.XML"}},
      {"one name from two paths", {"a/b.txt", "a\\b.txt"}},
      {"colliding names in a deeper folder", {"Theme/x/B!", "Theme/x/A\u00A4", "Theme/y/B!"}},
  };
  // The pairs share the hash of the format written again in Python.
  for (const Case& c : cases) {
    auto name = [](std::string path) {
      std::replace(path.begin(), path.end(), '/', '\\');
      return path;
    };
    const ProcessResult same = runProcess({kPython, "-c",
                                           "import sys; sys.path.insert(0, sys.argv[1]); import zp_pack; "
                                           "print(zp_pack.name_hash(sys.argv[2]) == zp_pack.name_hash(sys.argv[3]))",
                                           UI_PACKAGE_TESTING_DIR, name(c.files[0]), name(c.files[1])});
    ASSERT_EQ(same.out, "True\n") << c.what << ": " << same.describe();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tree = dir.file("tree" + std::to_string(&c - cases.data()));
    for (const std::string& file : c.files) writeFile(tree + "/" + file, "bytes of " + file);
    // Without a package at the path, and over one that is there.
    const std::string fresh = dir.file("fresh.vqz");
    const std::string kept = dir.file("kept.vqz");
    writeFile(dir.file("good/one.txt"), "one");
    ASSERT_EQ(runProcess({skinPack(), "create", kept, dir.file("good")}).status, 0);
    const std::string before = fileBytes(kept);
    for (const std::string& package : {fresh, kept}) {
      const ProcessResult run = runProcess({skinPack(), "create", package, tree});
      EXPECT_EQ(run.status, 1) << run.describe();
      EXPECT_TRUE(run.out.empty()) << run.describe();
      EXPECT_NE(run.err.find(tree + "/" + c.files[0]), std::string::npos) << run.describe();
      EXPECT_NE(run.err.find(tree + "/" + c.files[1]), std::string::npos) << run.describe();
      EXPECT_NE(run.err.find("share one name hash"), std::string::npos) << run.describe();
    }
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_TRUE(fileBytes(kept) == before) << "the package at the path was written over";
    EXPECT_EQ(runProcess({skinPack(), "cat", kept, "one.txt"}).out, "one");
  }
}

// A file of 4 GiB or more is refused before the package file is made too: a
// package at the path is left as it was.
TEST(SkinPack, CreateRefusesAFileOf4GiBBeforeWriting) {
  vantel::testing::TempDir dir;
  writeFile(dir.file("good/one.txt"), "one");
  ASSERT_EQ(runProcess({skinPack(), "create", dir.file("kept.vqz"), dir.file("good")}).status, 0);
  const std::string before = fileBytes(dir.file("kept.vqz"));
  writeFile(dir.file("big/a.txt"), "a");
  writeFile(dir.file("big/huge.bin"), "");
  std::filesystem::resize_file(dir.file("big/huge.bin"), uint64_t{1} << 32);  // sparse: nothing is written
  const ProcessResult run = runProcess({skinPack(), "create", dir.file("kept.vqz"), dir.file("big")});
  EXPECT_EQ(run.status, 1) << run.describe();
  EXPECT_NE(run.err.find(dir.file("big/huge.bin") + " is 4 GiB or more"), std::string::npos) << run.describe();
  EXPECT_TRUE(fileBytes(dir.file("kept.vqz")) == before) << "the package at the path was written over";
}

// Names the hash keeps apart still pack, each one read back by cat: letters
// apart in a case other than ASCII's, the halves of a colliding pair in
// different folders, and names that differ in one unit only.
TEST(SkinPack, NamesTheHashKeepsApartAllPack) {
  vantel::testing::TempDir dir;
  const std::vector<std::string> files = {
      "\u00E9.txt", "\u00C9.txt", "x/B!", "y/A\u00A4", "B!", "Dialog/ConfirmDialog.xml", "Dialog/ConfirmDialog.xm1"};
  const std::string tree = dir.file("skin");
  for (const std::string& file : files) writeFile(tree + "/" + file, rows(200, static_cast<int>(file.size())) + file);
  const ProcessResult made = runProcess({skinPack(), "create", dir.file("ok.vqz"), tree});
  ASSERT_EQ(made.status, 0) << made.describe();
  for (std::string file : files) {
    const std::string bytes = fileBytes(tree + "/" + file);
    std::replace(file.begin(), file.end(), '/', '\\');
    const ProcessResult cat = runProcess({skinPack(), "cat", dir.file("ok.vqz"), file});
    EXPECT_EQ(cat.status, 0) << file << ": " << cat.describe();
    EXPECT_EQ(cat.out, bytes) << file;
  }
}

namespace {

// The names in a folder, sorted: what a run left beside its package.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    names.push_back(std::filesystem::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> withArgs(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

}  // namespace

// A create that fails on the way leaves the package that was at its path
// byte for byte, and nothing of its own beside it: a file under the folder
// that cannot be read, or a disk that fills while the package is written (a
// file size limit stands in for it). The path's file was once made anew
// before the first file was read, and the package, closing, left a smaller
// one there.
TEST(SkinPack, AFailedCreateLeavesThePackageAtItsPathAsItWas) {
  vantel::testing::TempDir dir;
  writeFile(dir.file("old.txt"), rows(5000, 7));
  // Root reads any file: without the capabilities that let it, it reads as
  // the file's permissions say.
  const std::vector<std::string> cannotOverride =
      ::geteuid() == 0 ? std::vector<std::string>{"/usr/bin/setpriv", "--inh-caps=-dac_override,-dac_read_search",
                                                  "--bounding-set=-dac_override,-dac_read_search"}
                       : std::vector<std::string>{};
  const std::vector<std::string> fileSizeLimit = {"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 64; exec \"$@\"", "bash"};
  struct Case {
    std::string what;
    std::vector<std::string> wrapper;
    std::string unreadable;  // a file under the folder made unreadable
    std::string error;
  };
  const Case cases[] = {
      {"a file that cannot be read", cannotOverride, "m/locked.bin", "locked.bin: Permission denied"},
      {"a write that fails halfway", fileSizeLimit, "", "big.bin: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tree = dir.file("tree" + std::to_string(&c - cases));
    writeFile(tree + "/a.txt", rows(2000, 1));
    writeFile(tree + "/big.bin", noise(300000));
    writeFile(tree + "/m/locked.bin", noise(3000));
    writeFile(tree + "/z.txt", "last");
    if (!c.unreadable.empty()) std::filesystem::permissions(tree + "/" + c.unreadable, std::filesystem::perms::none);
    const std::string out = dir.file("out" + std::to_string(&c - cases));
    const std::string package = out + "/skin.vqz";
    std::filesystem::create_directories(out);
    ASSERT_EQ(runProcess({kPython, kPacker, "pack", package, "compressed:old.txt=" + dir.file("old.txt")}).status, 0);
    const std::string before = fileBytes(package);

    const ProcessResult run = runProcess(withArgs(c.wrapper, {skinPack(), "create", package, tree}));
    EXPECT_EQ(run.status, 1) << run.describe();
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.describe();
    EXPECT_NE(run.err.find("skin_pack: " + package + " is not written\n"), std::string::npos) << run.describe();
    EXPECT_TRUE(fileBytes(package) == before) << "the package at the path was written over";
    EXPECT_EQ(namesIn(out), std::vector<std::string>{"skin.vqz"});
    EXPECT_EQ(runProcess({kPython, kPacker, "cat", package, "old.txt"}).out, rows(5000, 7));
  }
}

// A package inside the folder it packs is no file of that folder: a second
// run packs the folder's files alone, as the first did (it once read the
// package it had just emptied, failed, and left a smaller package). The new
// package takes the old one's place as the old one stood: a link to it
// stays a link, and its permissions stay.
TEST(SkinPack, APackageInsideItsFolderIsNotPackedIntoItself) {
  vantel::testing::TempDir dir;
  const std::string tree = dir.file("skin");
  writeFile(tree + "/a.txt", rows(3000, 1));
  writeFile(tree + "/sub/b.xml", rows(700, 2));
  const std::string package = tree + "/skin.vqz";
  const std::string expected = "a.txt\t3000\t";
  std::string first;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const ProcessResult made = runProcess({skinPack(), "create", package, tree});
    ASSERT_EQ(made.status, 0) << made.describe();
    const ProcessResult listed = runProcess({kPython, kPacker, "list", package});
    ASSERT_EQ(listed.status, 0) << listed.describe();
    EXPECT_EQ(listed.out.find("skin.vqz"), std::string::npos) << listed.out;
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 2) << listed.out;
    EXPECT_EQ(listed.out.rfind(expected, 0), 0u) << listed.out;
    EXPECT_EQ(namesIn(tree), (std::vector<std::string>{"a.txt", "skin.vqz", "sub", "sub/b.xml"}));
    if (run == 0) first = fileBytes(package);
    EXPECT_TRUE(fileBytes(package) == first) << "another run packed something else";
    if (run == 1) {
      // The third run goes through a link, over a package only its group may read.
      std::filesystem::permissions(package, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                                std::filesystem::perms::group_read);
      std::filesystem::create_symlink(package, dir.file("link.vqz"));
      ASSERT_EQ(runProcess({skinPack(), "create", dir.file("link.vqz"), tree}).status, 0);
      EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.vqz")));
      EXPECT_EQ(std::filesystem::status(package).permissions(), std::filesystem::perms::owner_read |
                                                                    std::filesystem::perms::owner_write |
                                                                    std::filesystem::perms::group_read);
    }
  }
}

// An output create cannot write is named with the reason, and whatever
// stands at that path stays.
TEST(SkinPack, CreateSaysWhyItCannotWriteThePackage) {
  vantel::testing::TempDir dir;
  writeFile(dir.file("skin/a.txt"), "a");
  writeFile(dir.file("folder/kept.txt"), "kept");
  struct Case {
    std::string package, error;
  };
  const Case cases[] = {
      {dir.file("folder"), "cannot create " + dir.file("folder") + ": Is a directory"},
      {"/dev/full", "cannot create /dev/full: not a regular file"},
      {dir.file("missing/skin.vqz"), "cannot create " + dir.file("missing/skin.vqz") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    const ProcessResult run = runProcess({skinPack(), "create", c.package, dir.file("skin")});
    EXPECT_EQ(run.status, 1) << run.describe();
    EXPECT_NE(run.err.find("skin_pack: " + c.error + "\n"), std::string::npos) << run.describe();
  }
  EXPECT_EQ(namesIn(dir.file("folder")), std::vector<std::string>{"kept.txt"});
  EXPECT_EQ(fileBytes(dir.file("folder/kept.txt")), "kept");
}

// A folder that takes no new file holds a package that may still be
// written: create writes it in place, as it always could (a new file beside
// it cannot be made there), and leaves nothing else in the folder. Root
// makes new files anywhere, so it runs create without that power.
TEST(SkinPack, CreateWritesThePackageInPlaceInAFolderThatTakesNoNewFile) {
  vantel::testing::TempDir dir;
  writeFile(dir.file("skin/a.txt"), rows(2500, 3));
  const std::string folder = dir.file("closed");
  const std::string package = folder + "/skin.vqz";
  writeFile(dir.file("old.txt"), "old");
  std::filesystem::create_directories(folder);
  ASSERT_EQ(runProcess({kPython, kPacker, "pack", package, "compressed:old.txt=" + dir.file("old.txt")}).status, 0);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const std::vector<std::string> cannotOverride =
      ::geteuid() == 0
          ? std::vector<std::string>{"/usr/bin/setpriv", "--inh-caps=-dac_override", "--bounding-set=-dac_override"}
          : std::vector<std::string>{};
  const ProcessResult run = runProcess(withArgs(cannotOverride, {skinPack(), "create", package, dir.file("skin")}));
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  EXPECT_EQ(run.status, 0) << run.describe();
  const ProcessResult listed = runProcess({kPython, kPacker, "cat", package, "a.txt"});
  EXPECT_EQ(listed.status, 0) << listed.describe();
  EXPECT_TRUE(listed.out == rows(2500, 3)) << listed.describe();
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"skin.vqz"});
}

// list and cat read a package from a file of any kind: a folder or a file
// over the 4 GiB a package can hold is refused with its reason, a device or
// pipe whose first bytes are no package header ends at once (they were once
// read whole: endless for /dev/zero, and a folder ended the process with an
// uncaught exception), and a package that comes through a pipe still reads.
TEST(SkinPack, ListAndCatReadPackagesFromFilesOfAnyKind) {
  vantel::testing::TempDir dir;
  writeFile(dir.file("skin/a.txt"), rows(900, 1));
  const std::string package = dir.file("skin.vqz");
  ASSERT_EQ(runProcess({skinPack(), "create", package, dir.file("skin")}).status, 0);
  // A package's header and tables followed by a hole up to 4 GiB and a byte.
  const std::string huge = dir.file("huge.vqz");
  writeFile(huge, fileBytes(package));
  std::filesystem::resize_file(huge, (uint64_t{1} << 32) + 1);
  const std::string folder = dir.file("skin");
  struct Case {
    std::vector<std::string> argv;
    std::string input;
    int status;
    std::string error;
  };
  const std::string fromZero = "exec \"$@\" < /dev/zero";
  const Case cases[] = {
      {{skinPack(), "list", folder}, "", 3, "cannot read " + folder + ": Is a directory"},
      {{skinPack(), "cat", folder, "a.txt"}, "", 3, "cannot read " + folder + ": Is a directory"},
      {{skinPack(), "list", "/dev/zero"}, "", 3, "/dev/zero is not a package"},
      {{skinPack(), "cat", "/dev/urandom", "a.txt"}, "", 3, "/dev/urandom is not a package"},
      {{"/bin/bash", "-c", fromZero, "bash", skinPack(), "list", "/dev/stdin"}, "", 3, "/dev/stdin is not a package"},
      {{skinPack(), "list", huge}, "", 3, "cannot read " + huge + ": larger than 4294967295 bytes"},
      {{skinPack(), "cat", "/dev/stdin", "a.txt"}, fileBytes(package), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.back());
    const ProcessResult run = runProcess(c.argv, {.input = c.input});
    EXPECT_EQ(run.status, c.status) << run.describe();
    if (c.status == 0) {
      EXPECT_EQ(run.out, rows(900, 1));
      continue;
    }
    EXPECT_EQ(run.err, "skin_pack: " + c.error + "\n") << run.describe();
    EXPECT_TRUE(run.out.empty()) << run.describe();
  }
}

// Output that cannot be written is a failure with its reason: cat once
// ended with status 1 and no word, and list with status 0.
TEST(SkinPack, OutputThatCannotBeWrittenFails) {
  vantel::testing::TempDir dir;
  writeFile(dir.file("skin/a.txt"), rows(900, 1));
  const std::string package = dir.file("skin.vqz");
  ASSERT_EQ(runProcess({skinPack(), "create", package, dir.file("skin")}).status, 0);
  const std::string toFull = "exec \"$@\" > /dev/full";
  struct Case {
    std::string command, error;
  };
  const Case cases[] = {
      {"cat", "cannot write a.txt to standard output: No space left on device"},
      {"list", "cannot write the list to standard output: No space left on device"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"/bin/bash", "-c", toFull, "bash", skinPack(), c.command, package};
    if (c.command == "cat") argv.push_back("a.txt");
    const ProcessResult run = runProcess(argv);
    EXPECT_EQ(run.status, 1) << run.describe();
    EXPECT_EQ(run.err, "skin_pack: " + c.error + "\n") << run.describe();
  }
}
