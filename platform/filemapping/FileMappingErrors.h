// The Windows error codes that the file-mapping stand-in reports, as a caller
// of CreateFileMapping, OpenFileMapping and MapViewOfFile would see them.
#pragma once

namespace platform::filemapping {

inline constexpr int kErrorFileNotFound = 2;       // no object of that name
inline constexpr int kErrorAccessDenied = 5;       // the object belongs to another user
inline constexpr int kErrorNotEnoughMemory = 8;    // the system cannot hold an object or a view of that size
inline constexpr int kErrorInvalidParameter = 87;  // an empty view, or one beyond the object
inline constexpr int kErrorInvalidName = 123;      // an empty name, or one too long for the system
inline constexpr int kErrorGenFailure = 31;        // anything else the system refused

}  // namespace platform::filemapping
