// Where a named pipe lives: "\\.\pipe\NAME" (the prefix in any case) is the
// Unix stream socket <runtime>/pipe/NAME, NAME kept verbatim except for the
// bytes a file name cannot hold ('/', '\', NUL), which become %XX.
#pragma once

#include <string>
#include <string_view>

namespace platform::pipe {

// The folder of the runtime directory that holds the pipes.
inline constexpr std::string_view kPipeKind = "pipe";

// The socket path of pipe `name`, creating and checking the runtime folder.
// 0, or kErrorInvalidName (no "\\.\pipe\" prefix, an empty or unusable NAME),
// kErrorFilenameTooLong (the path exceeds what a socket address holds) or
// kErrorPathNotFound (the runtime folder cannot be used).
int pipeSocketPath(std::string_view name, std::string& path);

}  // namespace platform::pipe
