/*
 * Turns a Windows pipe name into a socket path by checking the prefix, escaping the rest and
 * joining it to the runtime folder, with exceptions from the runtime helpers turned into error
 * codes.
 */
#include "platform/pipe/PipePath.h"

#include <cctype>

#include "platform/pipe/PipeErrors.h"
#include "platform/runtime/RuntimeDir.h"

namespace platform::pipe {
namespace {

constexpr std::string_view kPipePrefix = "\\\\.\\pipe\\";

bool hasPipePrefix(std::string_view name) {
  // Equal length fails too: the bare prefix has an empty NAME.
  if (name.size() <= kPipePrefix.size()) return false;
  for (size_t i = 0; i < kPipePrefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != kPipePrefix[i]) return false;
  return true;
}

}  // namespace

int pipeSocketPath(std::string_view name, std::string& path) {
  if (!hasPipePrefix(name)) return kErrorInvalidName;
  std::string escaped;
  try {
    escaped = runtime::escapeName(name.substr(kPipePrefix.size()));
  } catch (const runtime::RuntimeError&) {
    return kErrorInvalidName;
  }
  std::string folder;
  try {
    folder = runtime::kindDir(kPipeKind);
  } catch (const runtime::RuntimeError&) {
    return kErrorPathNotFound;
  }
  std::string full = folder + "/" + escaped;
  if (full.size() > runtime::kMaxSocketPath) return kErrorFilenameTooLong;
  // Assigned last, so path keeps its old value on every error.
  path = std::move(full);
  return 0;
}

}  // namespace platform::pipe
