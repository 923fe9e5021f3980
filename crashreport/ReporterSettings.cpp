// Settings the reporter program reads from the user's registry stand-in.
#include "crashreport/HnBugReport.h"

#include "platform/registry/Registry.h"

#include <string>

namespace HnBugReport {
namespace {

using platform::registry::RegistryKey;
using platform::registry::Status;

bool present(const char16_t* s) { return s && s[0] != u'\0'; }

// The product name is the last part of the key path, so each product keeps its own values.
bool openProductKey(const char16_t* productName, RegistryKey* key) {
  const std::u16string path = std::u16string(u"SOFTWARE\\Hollund\\bugReport\\") + productName;
  return RegistryKey::open(path, true, key) == Status::Ok;
}

}  // namespace

// An empty filePath is passed on as the new value; only a null one is refused. The product name
// may be neither, since it names the key.
int SetExtRptFilePath(const char16_t* productName, const char16_t* filePath) {
  if (!present(productName) || !filePath) return 0;
  try {
    RegistryKey key;
    if (!openProductKey(productName, &key)) return 0;
    // Building the path can throw, so the whole body sits in the try block and a caller sees only
    // 1 or 0.
    return key.setString(u"ExtRptFile", filePath) == Status::Ok ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// The values are written one after the other, not as a unit: when the ExcDir step fails, the
// result is 0 although InstallDir already holds the new folder.
int SetLogFileMd5Dir(const char16_t* productName, const char16_t* installDir, const char16_t* extraDir) {
  if (!present(productName) || !present(installDir)) return 0;
  try {
    RegistryKey key;
    if (!openProductKey(productName, &key)) return 0;
    if (key.setString(u"InstallDir", installDir) != Status::Ok) return 0;
    if (present(extraDir)) return key.setString(u"ExcDir", extraDir) == Status::Ok ? 1 : 0;
    // No extra folder: none may be left from before (already absent is fine).
    const Status removed = key.deleteValue(u"ExcDir");
    return removed == Status::Ok || removed == Status::NotFound ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace HnBugReport
