// The per-user runtime folder under which the platform stand-ins keep their
// sockets and files (RPC endpoints, pipes, windows, ...), one sub-folder per kind.
//
// Root: $VANTEL_RUNTIME_DIR, else $XDG_RUNTIME_DIR/vantel, else /tmp/vantel-<uid>.
// Every folder is created with mode 0700; an existing one is used only when it is a
// real directory (not a link) owned by the effective user with mode exactly 0700.
// Names keep their characters except those a file name cannot hold ('/', '\\', NUL),
// which become %XX. Too-long names and socket paths are errors, never cut.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::runtime {

// A Unix socket path may hold at most this many bytes (sun_path without its NUL).
inline constexpr size_t kMaxSocketPath = 107;
// Longest single file-name component.
inline constexpr size_t kMaxNameLength = 255;

// Every failure of this module: unusable folder, bad or too-long name.
class RuntimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The root folder's path, without creating or checking it.
std::string rootPath();

// The root folder, created when missing and checked. Throws RuntimeError.
std::string rootDir();

// The sub-folder of one kind ("ncalrpc", "pipe", "windows", ...), created when
// missing and checked, like the root. Throws RuntimeError.
std::string kindDir(std::string_view kind);

// A name as it stands in a file name: '/', '\\' and NUL as %XX (upper-case hex);
// "." and ".." have their dots escaped so that they never name a folder.
// Throws RuntimeError for an empty name or one longer than kMaxNameLength once escaped.
std::string escapeName(std::string_view name);

// Path of the socket for `name` in the folder of `kind` (folder created and
// checked). Throws RuntimeError when the path exceeds kMaxSocketPath bytes.
std::string socketPath(std::string_view kind, std::string_view name);

// Path of a plain file for `name` in the folder of `kind` (folder created and checked).
std::string filePath(std::string_view kind, std::string_view name);

}  // namespace platform::runtime
