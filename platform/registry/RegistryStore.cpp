/*
 * Keeps the whole store as one text file and gives callers a locked read, change and write cycle
 * over it. withStore finds the file, creates its directory, takes the lock, parses the text into a
 * model, runs the caller's function on it and, for a change that succeeded, serialises the model
 * and swaps the file in by rename. parse and serialise must stay exact counterparts, because a
 * file that parse rejects makes every later operation fail with IoError. The lock is held from
 * before the read until after the rename, so no other process's change is lost between them.
 */
#include "platform/registry/RegistryStore.h"

#include "support/TextConv.h"
#include "support/HomeDir.h"
#include "support/PercentEscape.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// File grammar (UTF-8, one record per line, '\n' line ends):
//   vantel-registry 1
//   key <path>
//   str <name>=<text>
//   u32 <name>=<decimal>
// Values belong to the key line above them. In paths, names and texts the
// bytes '%', '=', CR, LF, other control bytes and DEL are written as %XX.

namespace platform::registry::detail {
namespace {

constexpr std::string_view kHeader = "vantel-registry 1";

// Folds A to Z only, independent of the locale; bytes of multi-byte UTF-8 characters pass
// unchanged, so accented letters that differ in case stay distinct.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void appendEscaped(std::string& out, std::string_view text) {
  // Escaping '=' lets the parser split a value line at its first '=', and escaping LF keeps a
  // record on one line. The byte is taken as unsigned so that UTF-8 bytes from 0x80 up do not
  // count as below 0x20.
  support::appendPercentEscaped(out, text, [](unsigned char b) { return b < 0x20 || b == 0x7F || b == '%' || b == '='; });
}

std::optional<std::string> unescape(std::string_view text) { return support::percentUnescape(text); }

std::optional<uint32_t> parseDecimal(std::string_view text) {
  // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum; a ten-digit number
  // such as 4294967296 is caught by the range check after the loop.
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(v);
}

std::filesystem::path configBase() {
  // Relative values are ignored, as the XDG base-directory rules ask.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
  const std::string home = support::homeDirectory();
  // An empty path means no place for the store was found; storeFilePath passes it on and withStore
  // turns it into IoError.
  if (home.empty()) return {};
  return std::filesystem::path(home) / ".config";
}

// mkdir -p with mode 0700 for what it creates.
bool makeDirectories(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    // An existing level is no error, whatever its type; the stat at the end makes sure that the
    // last one is a directory.
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool readWholeFile(const std::filesystem::path& file, std::string* out, bool* missing) {
  *missing = false;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *missing = (errno == ENOENT);
    // A file that does not exist counts as a successful read with `missing` set, so a first use
    // starts from an empty store; other open errors fail.
    return *missing;
  }
  out->clear();
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // A write may take only part of the data, so the loop goes on with the rest; a result of 0
    // counts as failure rather than looping forever.
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Replaces `file` with `data` so that readers see either the old or the new
// contents, never a mixture, even across a crash.
bool replaceFileAtomically(const std::filesystem::path& file, std::string_view data) {
  // The temporary file sits in the same directory because rename cannot cross file systems. Its
  // name is unique per process, and the exclusive lock keeps two threads from using it at once.
  const std::filesystem::path tmp = file.string() + ".tmp." + std::to_string(getpid());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete contents.
  const bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is released even when writing
  // failed.
  if (::close(fd) != 0 || !ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Syncing the directory makes the rename itself durable. By now the new file is in place, so a
  // failure here is not reported.
  const int dirFd = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

class FileLock {
 public:
  FileLock(const std::filesystem::path& lockFile, bool exclusive) {
    // Each lock opens its own descriptor, so flock also keeps threads of one process apart; for
    // the same reason, taking the lock again while holding it exclusively would block forever.
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    int rc;
    do {
      rc = ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

StoredKey* StoreModel::findKey(std::string_view path) {
  for (auto& key : keys) {
    if (sameName(key.path, path)) return &key;
  }
  return nullptr;
}

StoredKey& StoreModel::addKey(std::string path) {
  keys.push_back(StoredKey{std::move(path), {}});
  return keys.back();
}

StoredValue* findValue(StoredKey& key, std::string_view name) {
  for (auto& value : key.values) {
    if (sameName(value.name, name)) return &value;
  }
  return nullptr;
}

std::optional<std::string> normaliseKeyPath(std::u16string_view path) {
  while (!path.empty() && path.front() == u'\\') path.remove_prefix(1);
  while (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  if (path.empty()) return std::nullopt;
  // An inner double separator would mean an empty component, so "a\\b" is refused, while "\a\b\"
  // has already been trimmed to "a\b". Case is kept; comparisons fold it.
  if (path.find(u"\\\\") != std::u16string_view::npos) return std::nullopt;
  auto utf8 = support::utf16ToUtf8Strict(path);
  if (!utf8 || utf8->find('\0') != std::string::npos) return std::nullopt;
  return utf8;
}

// Writes keys and values in model order, so an unchanged model gives the same bytes again, which
// withStore relies on to skip a rewrite.
std::string serialise(const StoreModel& model) {
  std::string out(kHeader);
  out += '\n';
  for (const auto& key : model.keys) {
    out += "key ";
    appendEscaped(out, key.path);
    out += '\n';
    for (const auto& value : key.values) {
      out += value.isString ? "str " : "u32 ";
      appendEscaped(out, value.name);
      out += '=';
      if (value.isString) {
        appendEscaped(out, value.text);
      } else {
        out += std::to_string(value.number);
      }
      out += '\n';
    }
  }
  return out;
}

std::optional<StoreModel> parse(std::string_view text) {
  StoreModel model;
  size_t lineNo = 0;
  StoredKey* current = nullptr;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // serialise ends every line with '\n', so a last line without one marks a truncated file.
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (lineNo++ == 0) {
      if (line != kHeader) return std::nullopt;
      continue;
    }
    if (line.size() < 4 || line[3] != ' ') return std::nullopt;
    const std::string_view tag = line.substr(0, 3);
    const std::string_view rest = line.substr(4);
    if (tag == "key") {
      auto path = unescape(rest);
      // Duplicates are refused without regard to case, so lookups that return the first match are
      // unambiguous.
      if (!path || path->empty() || model.findKey(*path)) return std::nullopt;
      current = &model.addKey(std::move(*path));
      continue;
    }
    // A value line needs a key line before it.
    if (!current || (tag != "str" && tag != "u32")) return std::nullopt;
    const size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    auto name = unescape(rest.substr(0, eq));
    if (!name || findValue(*current, *name)) return std::nullopt;
    // The "str" branch leaves isString at its default, so that default must stay true.
    StoredValue value;
    value.name = std::move(*name);
    if (tag == "str") {
      auto body = unescape(rest.substr(eq + 1));
      if (!body) return std::nullopt;
      value.text = std::move(*body);
    } else {
      auto number = parseDecimal(rest.substr(eq + 1));
      if (!number) return std::nullopt;
      value.isString = false;
      value.number = *number;
    }
    current->values.push_back(std::move(value));
  }
  return model;  // an empty file is an empty store
}

// The function must not call withStore itself, since a second lock would wait for the one held
// here whenever either is exclusive.
Status withStore(bool write, const std::function<Status(StoreModel&)>& body) {
  const std::filesystem::path file = storeFilePath();
  if (file.empty()) return Status::IoError;
  if (!makeDirectories(file.parent_path())) return Status::IoError;
  // The lock is on a separate file because the rename replaces the store file: a lock on the old
  // one would not stop a process that opens the new one.
  FileLock lock(file.string() + ".lock", write);
  if (!lock.held()) return Status::IoError;

  std::string text;
  bool missing = false;
  if (!readWholeFile(file, &text, &missing)) return Status::IoError;
  std::optional<StoreModel> model = missing ? StoreModel{} : parse(text);
  // A damaged store is reported, never overwritten: nothing already stored is lost.
  if (!model) return Status::IoError;

  const Status status = body(*model);
  if (!write || status != Status::Ok) return status;
  // Opening a key that exists or storing the value it holds already changes
  // nothing: the file stays as it is, without a rewrite and its two syncs.
  const std::string updated = serialise(*model);
  // A missing file is written even if the texts were to match; an existing empty one differs by
  // its header line and gets rewritten.
  if (!missing && updated == text) return Status::Ok;
  return replaceFileAtomically(file, updated) ? Status::Ok : Status::IoError;
}

}  // namespace platform::registry::detail

namespace platform::registry {

std::filesystem::path storeFilePath() {
  const std::filesystem::path base = detail::configBase();
  if (base.empty()) return {};
  return base / "vantel" / "registry";
}

}  // namespace platform::registry
