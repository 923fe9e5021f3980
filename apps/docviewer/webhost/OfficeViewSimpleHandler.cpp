/*
 * Sits between the web runtime and the viewer's host object. Window events are passed on through a
 * delegate pointer that the closing and destroyed events clear, after which they are dropped.
 * Native calls from the page are told apart by name and answered through the writer or receiver
 * that comes with the call. Downloads with an Office extension get a fresh file in the download
 * folder, and their path is kept by key until the runtime reports completion. The object lives by
 * its reference count, which the four interfaces share.
 */
#include "apps/docviewer/webhost/OfficeViewSimpleHandler.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "apps/docviewer/log/ViewerLog.h"
#include "support/TextConv.h"

namespace docviewer {
namespace {

constexpr int32_t kMessageWithText = 4;
constexpr int32_t kDownloadComplete = 1;
constexpr int32_t kMenuCopyText = 27000;
constexpr int32_t kMenuConsumedA = 27001;
constexpr int32_t kMenuConsumedB = 27002;
constexpr int32_t kBusyWorkCode = 2019;

// Entries include the dot and are compared exactly, so "report.docx" matches while ".pdf" or an
// upper-case ".DOCX" is left to the runtime.
const std::unordered_set<std::u16string>& officeExtensions() {
  static const std::unordered_set<std::u16string> extensions{u".doc", u".docx", u".xls", u".xlsx",
                                                             u".ppt", u".pptx", u".xps"};
  return extensions;
}

// Turns a null pointer from the runtime into an empty text, since building a string from null is
// not allowed.
std::u16string textOf(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

// An empty TMPDIR counts as unset; otherwise the download pattern would start at the root folder.
std::u16string temporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  return support::utf8ToUtf16(dir != nullptr && dir[0] != '\0' ? dir : "/tmp");
}

}  // namespace

// Keeps both pointers without taking a reference. The count starts at 0, so whoever creates the
// object must call AddRef before a matching Release can end it.
OfficeViewSimpleHandler::OfficeViewSimpleHandler(orm::IHnBrowsingService* service, Delegate* delegate)
    : delegate_(delegate), service_(service), downloadFolder_(temporaryFolder()) {}

// Uses find and not the index operator, so that asking for an unknown key adds no entry.
std::u16string OfficeViewSimpleHandler::PendingDownload(const std::u16string& key) const {
  const auto found = pendingDownloads_.find(key);
  return found == pendingDownloads_.end() ? std::u16string() : found->second;
}

orm::HRESULT OfficeViewSimpleHandler::QueryInterface(const orm::Guid& id, void** out) {
  if (out == nullptr) return orm::kInvalidPointer;
  // Each cast picks the base whose function table the caller expects; handing out a plain this
  // would give the first base's table for every id. An unknown id leaves *out as it was.
  if (id == orm::kIidContextMenuHandler) {
    *out = static_cast<orm::IOrmContextMenuHandler*>(this);
  } else if (id == orm::kIidDragHandler) {
    *out = static_cast<orm::IOrmDragHandler*>(this);
  } else if (id == orm::kIidRequestHandler) {
    *out = static_cast<orm::IOrmRequestHandler*>(this);
  } else {
    return orm::kNoInterface;
  }
  AddRef();
  return orm::kOk;
}

uint32_t OfficeViewSimpleHandler::Release() {
  // The new count is kept in a local because the object, and count_ with it, may be gone by the
  // time the value is returned.
  const uint32_t left = --count_;
  if (left == 0) delete this;
  return left;
}

void OfficeViewSimpleHandler::OnWebViewCreated(int32_t id, int32_t value) {
  // Loads the pointer once, so the null check and the call use the same value even if a closing
  // event clears the member in between. The other forwarding methods do the same.
  if (Delegate* delegate = delegate_.load()) delegate->OnWebViewCreated(id, value);
}

void OfficeViewSimpleHandler::OnContextCreated(int32_t id, int32_t frameKey, int32_t contextKey, const char16_t* text) {
  if (Delegate* delegate = delegate_.load()) delegate->OnContextCreated(id, frameKey, contextKey, textOf(text));
}

void OfficeViewSimpleHandler::OnPageCommand(int32_t id, const char16_t* text) {
  if (Delegate* delegate = delegate_.load()) delegate->OnPageCommand(id, textOf(text));
}

void OfficeViewSimpleHandler::OnFourArguments(int32_t id, int32_t a, int32_t b, const char16_t* text) {
  if (Delegate* delegate = delegate_.load()) delegate->Delegate8(id, a, b, textOf(text));
}

void OfficeViewSimpleHandler::OnTextEvent(int32_t id, const char16_t* text, int32_t) {
  if (Delegate* delegate = delegate_.load()) delegate->Delegate9(id, textOf(text));
}

std::u16string OfficeViewSimpleHandler::UniqueDownloadPath(const std::u16string& extension) const {
  // A name the system makes unique (and creates), so that two downloads never
  // land on one file; the extension stays, since the page opens by it.
  std::string pattern = support::utf16ToUtf8(downloadFolder_) + "/pagrin_download_XXXXXX";
  // mkstemps wants the suffix length in bytes, so it is measured on the UTF-8 text: ".docx" gives
  // 5. The six X characters must stand directly before that suffix.
  const std::string suffix = support::utf16ToUtf8(extension);
  pattern += suffix;
  // mkstemps writes the chosen name into its argument, so it needs a writable copy with a closing
  // zero.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemps(buffer.data(), static_cast<int>(suffix.size()));
  // An empty text tells OnBeforeDownload that no file could be made. On success only the
  // descriptor is closed; the empty file stays and holds the name.
  if (fd < 0) return std::u16string();
  ::close(fd);
  return support::utf8ToUtf16(buffer.data());
}

// True means the download was taken over and Continue has been called with a path. On each false
// return Continue has not been called and nothing was stored.
bool OfficeViewSimpleHandler::OnBeforeDownload(int32_t, const char16_t* key, const char16_t* suggestedName,
                                               orm::IOrmDownloadCallback* callback) {
  if (callback == nullptr || key == nullptr) return false;
  const std::u16string name = textOf(suggestedName);
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos) return false;
  // Starts at the last dot and keeps it: "a.b.xlsx" gives ".xlsx".
  const std::u16string extension = name.substr(dot);
  if (officeExtensions().count(extension) == 0) return false;
  const std::u16string path = UniqueDownloadPath(extension);
  if (path.empty()) {
    const std::string line = support::utf16ToUtf8(name);
    WriteLog(kLogWarning, "", "download, no file in the temporary folder for %s", LogArg::fromString(line.c_str()));
    return false;
  }
  // emplace leaves an existing entry alone, so a second download under a pending key continues to
  // its own file while the map still shows the first path.
  pendingDownloads_.emplace(key, path);
  callback->Continue(path.c_str(), 0);
  return true;
}

void OfficeViewSimpleHandler::OnDownloadUpdated(int32_t, const char16_t* key, int32_t state) {
  // Any state other than completed keeps the entry.
  if (key == nullptr || state != kDownloadComplete) return;
  pendingDownloads_.erase(key);
}

void OfficeViewSimpleHandler::OnProcessMessageReceived(orm::IOrmProcessMessage* message) {
  StdStringAdapter text;
  // Other message types are still logged, with an empty text.
  if (message != nullptr && message->GetType() == kMessageWithText) message->GetString(&text);
  // A box here would stop the runtime's thread until someone closes it.
  const std::string line = support::utf16ToUtf8(text.text());
  WriteLog(kLogInfo, "", "OnProcessMessageReceived: %s", LogArg::fromString(line.c_str()));
}

// The answer must be written before returning, as there is no later receiver. The three names in
// the second branch get their own argument back; an unknown name writes nothing.
void OfficeViewSimpleHandler::OnSyncNativeCall(const char16_t* name, const char16_t* argument,
                                               orm::IStringWriter* result) {
  if (result == nullptr) return;
  const std::u16string call = textOf(name);
  if (call == u"doSyncWork") {
    result->Write(u"result", 6);
  } else if (call == u"WebCallMicro" || call == u"uploadLog" || call == u"callHallApi") {
    const std::u16string copy = textOf(argument);
    result->Write(copy.c_str(), copy.size());
  }
}

void OfficeViewSimpleHandler::OnNativeCall(int32_t id, int32_t frameKey, int32_t contextKey, const char16_t* name,
                                           orm::IOrmArgumentList* arguments, orm::IOrmResultReceiver* result) {
  const std::u16string call = textOf(name);
  if (call == u"doBusyWork") {
    if (arguments == nullptr) return;
    const int32_t code = arguments->GetIntAt(0);
    StdStringAdapter text;
    arguments->GetStringAt(1, &text);
    // Comes with a reference for this method, so it is released below whether or not the
    // conditions for an answer hold.
    orm::IOrmValue* value = arguments->GetValueAt(2);
    if (code == kBusyWorkCode && text.text() == u"orm" && value != nullptr && value->HasKey("Hollund") &&
        result != nullptr && service_ != nullptr) {
      orm::IOrmValueFactory* factory = service_->GetValueFactory();
      orm::IOrmValue* answer = nullptr;
      if (factory != nullptr && factory->CreateValue(&answer) == orm::kOk && answer != nullptr) {
        answer->SetInt(2020);
        answer->SetString("China");
        result->SetResult(answer);
        // Gives up this method's own reference once the receiver has been handed the value.
        answer->Release();
      }
    }
    if (value != nullptr) value->Release();
  } else if (call == u"test") {
    if (service_ == nullptr) return;
    // The manager is borrowed and so not released. The script goes back to the same view, frame
    // and context that made the call.
    if (orm::IOrmWebViewManager* manager = service_->GetWebViewManager())
      manager->ExecuteJavaScript(id, frameKey, contextKey, u"alert('hello')");
  }
}

void OfficeViewSimpleHandler::OnInitWebViewSettings(orm::IOrmWebViewSettings* settings) {
  if (settings == nullptr) return;
  settings->SetStringSetting("accept_language_list", "zh-CN");
  settings->SetIntSetting("javascript", 1);
}

// The first command passes the menu's text to the delegate and counts as handled even when the
// delegate is already gone. The two others are reported as handled without doing anything, and the
// rest return false.
bool OfficeViewSimpleHandler::OnContextMenuCommand(int32_t id, int32_t, int32_t, orm::IOrmMenuParams* params,
                                                   int32_t command, int32_t) {
  if (command == kMenuCopyText) {
    if (Delegate* delegate = delegate_.load()) {
      StdStringAdapter text;
      if (params != nullptr) params->GetText(&text);
      delegate->Delegate9(id, text.text());
    }
    return true;
  }
  return command == kMenuConsumedA || command == kMenuConsumedB;
}

}  // namespace docviewer
