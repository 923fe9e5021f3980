/*
 * Folds errno values into a few Windows codes, so different causes can look alike: ECONNREFUSED,
 * from a socket file nobody listens on, reads as not found, like ENOENT.
 */
#include "platform/pipe/PipeErrors.h"

#include <cerrno>

namespace platform::pipe {

int windowsErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ECONNREFUSED: return kErrorFileNotFound;
    case EACCES:
    case EPERM:
    case EADDRINUSE: return kErrorAccessDenied;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case ENOMEM:
    case ENOBUFS: return kErrorNotEnoughMemory;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    default: return kErrorGenFailure;
  }
}

}  // namespace platform::pipe
