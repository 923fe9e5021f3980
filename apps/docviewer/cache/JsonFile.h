// Whole-file JSON reading and writing for the viewer's small settings files.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <memory>
#include <string>

namespace docviewer {

// The files are a few hundred bytes (the cache keeps at most 20 folders): a
// file past this is no file of the viewer's, and is read no further.
inline constexpr size_t kMaxJsonFileBytes = 1 << 20;

// The parsed top-level value of the file at `path` (UTF-8), or null when the
// file is missing, unreadable, larger than kMaxJsonFileBytes (a device such
// as /dev/zero too) or not JSON.
std::unique_ptr<Json::Value> ReadJsonFile(const std::string& path);

// Replaces the file with the value's JSON text. It goes to a temporary file
// beside it first and is renamed over the old one, so that a reader in
// another process never sees half a file. False when it cannot be written
// (for instance a missing folder: nothing here creates it).
bool WriteJsonFile(const std::string& path, const Json::Value& value);

}  // namespace docviewer
