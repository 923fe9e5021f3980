// skin_pack: makes and reads skin packages through the package library's
// interface only, as the build packs a program's skin resource.
//
//   skin_pack create PKG DIR [--chunk=N] [--compress-min=N]
//       every file under DIR, named by its path relative to DIR with '\'
//       separators, in byte order of the names; files of at least N bytes
//       (default 1) compressed in chunks of the default size (262144).
//   skin_pack list PKG        name<TAB>uncompressed<TAB>stored<TAB>flags (hex)
//   skin_pack cat PKG NAME    the file's bytes on standard output
//
// create writes the package beside PKG under a name of its own and renames
// it to PKG only once every file is in: a failed create leaves a package at
// PKG as it was, and PKG itself (when it lies under DIR) is not packed.
// list and cat read PKG whole, from a file of any kind, within the 4 GiB a
// package can hold; one whose first bytes are no package header ends at once.
//
// Exit status: 0; 1 with an error line (for cat: the file is not there; for
// create: also two files whose names share the package's name hash, or a
// file of 4 GiB or more, refused before the package file is made; for list
// and cat: standard output cannot be written); 2 for bad arguments; 3 when
// the package does not open (a folder, a file that cannot be read, or no
// package).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/cmdline/ProgramUsage.h"
#include "support/FileProblem.h"
#include "support/ReplacementFile.h"
#include "support/StandardOutput.h"
#include "support/TextConv.h"
#include "ui/toolkit/package/IPackage.h"
#include "ui/toolkit/package/PackageFile.h"
#include "ui/toolkit/package/PackageFormat.h"

namespace {

constexpr uint32_t kDefaultChunk = 262144;
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kNotAPackage = 3;

const base::ProgramUsage& program() {
  static const base::ProgramUsage usage(
      "skin_pack",
      "usage: skin_pack create PKG DIR [--chunk=N] [--compress-min=N]\n"
      "       skin_pack list PKG\n"
      "       skin_pack cat PKG NAME\n"
      "create packs every file under DIR (files of at least --compress-min bytes compressed in chunks\n"
      "of --chunk bytes, 262144 by default) into a new file beside PKG, renamed to PKG once it is\n"
      "whole: a failed create leaves PKG as it was, and PKG itself is not packed. list prints name,\n"
      "sizes and flags per file; cat writes a file's bytes to standard output; both read PKG whole,\n"
      "at most 4 GiB, from a file of any kind. Exit 0; 1 with an error line; 2 for bad arguments;\n"
      "3 when the package does not open.\n");
  return usage;
}

// The refused argument and why; kUsage.
int usage(const std::string& argument, const std::string& why) { return program().refuse(argument, why, kUsage); }

bool parseNumber(const std::string& text, uint64_t max, uint32_t* value) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const uint64_t parsed = std::stoull(text);
  if (parsed > max) return false;
  *value = static_cast<uint32_t>(parsed);
  return true;
}

int create(const std::string& packagePath, const std::string& folder, uint32_t chunk, uint32_t compressMin) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    std::cerr << "skin_pack: " << folder << " is not a folder\n";
    return kFailed;
  }
  struct Source {
    std::string name;  // UTF-8, '\' separators
    fs::path path;
    uint64_t size;
  };
  // The package at PKG, when it lies under DIR, is no file of the folder's:
  // packing it would pack the package into itself. It is told by its
  // identity, whatever path leads to it. The new package is made only after
  // the folder is listed, so it is never among its files either.
  struct stat packageStatus {};
  const bool packageExists = ::stat(packagePath.c_str(), &packageStatus) == 0;
  std::vector<Source> sources;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    struct stat status {};
    if (packageExists && ::stat(it->path().c_str(), &status) == 0 && status.st_dev == packageStatus.st_dev &&
        status.st_ino == packageStatus.st_ino)
      continue;
    std::string name = it->path().lexically_relative(folder).generic_string();
    std::replace(name.begin(), name.end(), '/', '\\');
    sources.push_back({name, it->path(), it->file_size(error)});
    if (error) break;
  }
  if (error) {
    std::cerr << "skin_pack: cannot read " << folder << ": " << error.message() << "\n";
    return kFailed;
  }
  std::sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) { return a.name < b.name; });
  // Everything that refuses the set is found before the package file is
  // made, so that a refused set leaves whatever was at its path untouched.
  bool refused = false;
  for (const Source& source : sources) {
    if (source.size > UINT32_MAX) {
      std::cerr << "skin_pack: " << source.path.string() << " is 4 GiB or more\n";
      refused = true;
    }
  }
  // The package finds a file by its name's hash alone, and a file added
  // under a hash that is there already replaces the one before it: two of
  // the folder's files whose names share a hash would leave one of them out.
  std::vector<std::pair<uint64_t, size_t>> hashes;
  hashes.reserve(sources.size());
  for (size_t i = 0; i < sources.size(); ++i)
    hashes.emplace_back(zp::HashFileName(support::utf8ToUtf16(sources[i].name)), i);
  std::sort(hashes.begin(), hashes.end());
  for (size_t i = 1; i < hashes.size(); ++i) {
    if (hashes[i].first != hashes[i - 1].first) continue;
    const Source& first = sources[hashes[i - 1].second];
    const Source& second = sources[hashes[i].second];
    std::cerr << "skin_pack: " << first.path.string() << " and " << second.path.string()
              << " cannot both be packed: the names " << first.name << " and " << second.name
              << " share one name hash, and the package would keep only one of them\n";
    refused = true;
  }
  if (refused) {
    std::cerr << "skin_pack: " << packagePath << " is not written\n";
    return kFailed;
  }
  // A package is a file its readers seek in: a device or a pipe cannot hold one.
  if (packageExists && !S_ISREG(packageStatus.st_mode) && !S_ISDIR(packageStatus.st_mode)) {
    std::cerr << "skin_pack: cannot create " << packagePath << ": not a regular file\n";
    return kFailed;
  }
  // The package is written under a name of its own beside PKG and takes
  // PKG's name only once whole: whatever fails on the way (a file that
  // cannot be read, a full disk) leaves a package at PKG as it was, and the
  // new file is removed. (In a folder that takes no new file, PKG itself is
  // written, as it always could be.)
  support::ReplacementFile replacement(packagePath);
  std::string problem;
  if (!replacement.open(problem)) {
    std::cerr << "skin_pack: cannot create " << packagePath << ": " << problem << "\n";
    return kFailed;
  }
  auto notWritten = [&] {
    std::cerr << "skin_pack: " << packagePath << " is not written\n";
    return kFailed;
  };
  {
    auto package = zp::CreatePackage(support::utf8ToUtf16(replacement.writePath()), chunk, 0);
    if (!package) {
      std::cerr << "skin_pack: cannot create " << packagePath << ": the new package cannot be written\n";
      return notWritten();
    }
    for (const Source& source : sources) {
      const uint32_t size = static_cast<uint32_t>(source.size);
      const uint32_t flags = size >= compressMin ? zp::kFlagCompressed : 0;
      if (!package->AddFile(support::utf8ToUtf16(source.name), support::utf8ToUtf16(source.path.string()), size, flags,
                            nullptr, nullptr, 0)) {
        const std::string why = support::localFileProblem(source.path.string());
        std::cerr << "skin_pack: cannot add " << source.path.string() << ": "
                  << (why.empty() ? "it cannot be read whole, or the package cannot be written" : why) << "\n";
        return notWritten();
      }
    }
    if (!package->Flush()) {
      std::cerr << "skin_pack: cannot write " << packagePath << ": the package cannot be written\n";
      return notWritten();
    }
  }
  if (!replacement.commit(problem)) {
    std::cerr << "skin_pack: cannot write " << packagePath << ": " << problem << "\n";
    return notWritten();
  }
  return kOk;
}

// The package file's bytes, read whole: packages are opened over memory.
std::unique_ptr<zp::IPackage> openPackage(const std::string& path, std::string* bytes) {
  std::string problem;
  switch (zp::ReadPackageFile(path, *bytes, problem)) {
    case zp::PackageFileRead::kUnreadable:
      std::cerr << "skin_pack: cannot read " << path << ": " << problem << "\n";
      return nullptr;
    case zp::PackageFileRead::kNotAPackage: std::cerr << "skin_pack: " << path << " is not a package\n"; return nullptr;
    case zp::PackageFileRead::kRead: break;
  }
  auto package = zp::OpenMemoryPackage(bytes->data(), bytes->size());
  if (!package) std::cerr << "skin_pack: " << path << " is not a package\n";
  return package;
}

// Standard output written out; false, with a line saying why, when it
// cannot be (a full disk, a closed pipe).
bool outputWritten(const std::string& what) {
  std::string reason;
  if (support::flushStandardOutput(reason)) return true;
  std::cerr << "skin_pack: cannot write " << what << " to standard output: " << reason << "\n";
  return false;
}

int list(const std::string& path) {
  std::string bytes;
  auto package = openPackage(path, &bytes);
  if (!package) return kNotAPackage;
  char16_t name[zp::kMaxNameUnits + 1];
  for (uint32_t i = 0; i < package->GetFileCount(); ++i) {
    uint32_t uncompressed = 0, stored = 0, flags = 0;
    package->GetFileInfoByIndex(i, name, sizeof name / sizeof name[0], &uncompressed, &stored, &flags, nullptr,
                                nullptr);
    std::printf("%s\t%u\t%u\t%x\n", support::utf16ToUtf8(name).c_str(), uncompressed, stored, flags);
  }
  return outputWritten("the list") ? kOk : kFailed;
}

// The file's bytes go out a piece at a time, so memory follows the piece,
// not the size an entry claims. No entry holds more than its package's bytes
// could inflate to: one that claims more is refused before any is read.
int cat(const std::string& path, const std::string& name) {
  constexpr uint32_t kPiece = 1 << 20;
  std::string bytes;
  auto package = openPackage(path, &bytes);
  if (!package) return kNotAPackage;
  zp::IReadFile* file = package->OpenFile(support::utf8ToUtf16(name));
  if (!file) {
    if (package->HasFile(support::utf8ToUtf16(name)))
      std::cerr << "skin_pack: " << name << " cannot be opened: its bytes lie outside " << path
                << " or its chunk table is damaged\n";
    else
      std::cerr << "skin_pack: no " << name << " in " << path << "\n";
    return kFailed;
  }
  const uint32_t size = file->GetSize();
  if (size > zp::InflationBound(bytes.size())) {
    package->CloseFile(file);
    std::cerr << "skin_pack: " << name << " claims " << size << " bytes, more than a package of " << bytes.size()
              << " bytes holds\n";
    return kFailed;
  }
  std::vector<char> piece(std::min(size, kPiece));
  uint32_t done = 0;
  errno = 0;
  while (done < size && !std::ferror(stdout)) {
    const uint32_t want = std::min(size - done, kPiece);
    const uint32_t got = file->Read(piece.data(), want);
    if (got != want) break;
    if (std::fwrite(piece.data(), 1, got, stdout) != got) break;
    done += got;
  }
  package->CloseFile(file);
  if (std::ferror(stdout) && !outputWritten(name)) return kFailed;
  if (done != size) {
    std::cerr << "skin_pack: " << name << " cannot be read whole (" << done << " of " << size << " bytes)\n";
    return kFailed;
  }
  return outputWritten(name) ? kOk : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (base::ProgramUsage::asksForHelp(argc, argv)) return program().help();
  if (args.empty()) return usage("COMMAND", "no command is given (create, list or cat)");
  const std::string& command = args[0];
  if (command == "create") {
    uint32_t chunk = kDefaultChunk, compressMin = 1;
    std::vector<std::string> paths;
    for (size_t i = 1; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (arg.rfind("--chunk=", 0) == 0) {
        if (!parseNumber(arg.substr(8), UINT32_MAX, &chunk) || chunk < zp::kMinChunkSize)
          return usage(arg, "the chunk size must be a number from 4096 up");
      } else if (arg.rfind("--compress-min=", 0) == 0) {
        if (!parseNumber(arg.substr(15), UINT32_MAX, &compressMin))
          return usage(arg, "the size must be a number of bytes");
      } else if (arg.rfind("--", 0) == 0) {
        return usage(arg, "unknown option");
      } else {
        paths.push_back(arg);
      }
    }
    if (paths.size() != 2) return usage(paths.size() > 2 ? paths[2] : "create", "create takes a package and a folder");
    return create(paths[0], paths[1], chunk, compressMin);
  }
  if (command == "list" && args.size() == 2) return list(args[1]);
  if (command == "cat" && args.size() == 3) return cat(args[1], args[2]);
  if (command != "list" && command != "cat") return usage(command, "unknown command (create, list or cat)");
  return usage(command, command == "list" ? "list takes a package" : "cat takes a package and a name");
}
