// Per-user key-value store: what the programs keep under the current user's
// registry on Windows. Keys are paths of components separated by '\'
// ("SOFTWARE\Hollund\bugReport\VantelPlayer"); each key holds named string and
// 32-bit values. Key paths and value names compare without regard to ASCII
// case, as the registry does; the stored spelling is the first one written.
//
// Everything lives in one file, "$XDG_CONFIG_HOME/vantel/registry" (or
// "~/.config/vantel/registry"), that every operation reads afresh under a file
// lock and, when it changes something, rewrites atomically (temporary file +
// rename), so that several processes may use the store at once and a crash
// never leaves half a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::registry {

enum class Status {
  Ok,
  NotFound,         // the key or value does not exist
  WrongType,        // the value exists with the other type
  InvalidArgument,  // empty or malformed key path, text that is not valid UTF-16
  IoError,          // the store cannot be read or written, or is damaged
};

const char* statusText(Status status);

// The store file used by this process (from the environment at the call).
std::filesystem::path storeFilePath();

class RegistryKey {
 public:
  RegistryKey() = default;

  // Opens the key at `path`. With `create`, a missing key is created together
  // with its missing parents; without it a missing key gives NotFound.
  static Status open(std::u16string_view path, bool create, RegistryKey* out);

  // The key's path as normalised when it was opened.
  const std::u16string& path() const { return path_; }

  Status getString(std::u16string_view name, std::u16string* value) const;
  Status getUInt32(std::u16string_view name, uint32_t* value) const;
  // A set replaces a value of either type under the same name.
  Status setString(std::u16string_view name, std::u16string_view value);
  Status setUInt32(std::u16string_view name, uint32_t value);
  Status deleteValue(std::u16string_view name);

 private:
  explicit RegistryKey(std::u16string path) : path_(std::move(path)) {}
  std::u16string path_;
};

// Deletes the key with all its values and sub-keys.
Status deleteKey(std::u16string_view path);

}  // namespace platform::registry
