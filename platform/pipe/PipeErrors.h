// The Windows error codes that the named-pipe stand-in reports, as a caller of
// CreateNamedPipe, ConnectNamedPipe and CreateFile would see them.
#pragma once

namespace platform::pipe {

inline constexpr int kErrorFileNotFound = 2;      // no such pipe, or nobody serves it
inline constexpr int kErrorPathNotFound = 3;      // the runtime folder cannot be used
inline constexpr int kErrorTooManyOpenFiles = 4;  // out of descriptors
inline constexpr int kErrorAccessDenied = 5;      // the name is served by a live pipe, or not ours
inline constexpr int kErrorNotEnoughMemory = 8;
inline constexpr int kErrorInvalidName = 123;      // not "\\.\pipe\NAME", or NAME unusable
inline constexpr int kErrorFilenameTooLong = 206;  // the socket path would be too long
inline constexpr int kErrorGenFailure = 31;        // anything else the system refused

// The Windows code that stands for a failed system call's errno.
int windowsErrorFromErrno(int error);

}  // namespace platform::pipe
