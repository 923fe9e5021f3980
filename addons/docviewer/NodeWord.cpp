/*
 * Serves an office document to JavaScript as page pixels, text and sizes through the converter
 * library, which works on one current document and not on a handle per object. InitFileName binds
 * the object's entries, loads the document and records the object in g_documentOwner; the reading
 * methods then use whatever document the converter holds. Office03PwdVerify also binds the
 * entries, but only asks for a verdict on a file and password. Until one of the two has bound
 * them, the reading methods throw. JsCallBack keeps one callback for each Node environment, apart
 * from the documents.
 */
#include "addons/docviewer/NodeWord.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <string>

#include "addons/docviewer/node_binding/ConverterLibrary.h"
#include "addons/docviewer/node_binding/HostBridge.h"
#include "addons/docviewer/node_binding/NapiSupport.h"
#include "addons/docviewer/outside/Converter.h"
#include "addons/docviewer/utils/FileUtils.h"
#include "addons/docviewer/utils/TextUtils.h"

namespace pagrins {

namespace {

constexpr const char* kInvalidParams = "Invalid number of params";
constexpr int32_t kReportId = 1685;
constexpr int32_t kKeyInitFileName = 198;
constexpr int32_t kKeyOpened = 199;
constexpr int kLoadConstant = 1080;
constexpr size_t kLogBuffer = 16384;
// Each character has a box of five 32-bit values, which is 20 bytes.
constexpr size_t kBoxValues = 5;
// The converter's verdict on a file it cannot read, given here for a path
// that is not a regular file.
constexpr int kPwdVerifyUnreadable = 0x4003;
constexpr const char* kFullWidthColon = "\xA3\xBA";

// "hh:mm:ss.mmm : " + one more space + the message and a line feed.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  char message[kLogBuffer];
  va_list args;
  va_start(args, format);
  // A message that does not fit is cut and still ends with a NUL, so a long one shortens the log
  // line instead of running past the buffer.
  std::vsnprintf(message, sizeof message - 1, format, args);
  va_end(args);
  const auto now = std::chrono::system_clock::now();
  const time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The remainder is the part within the current second: 1234567 ms since the epoch gives 567.
  const int ms =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  // Each call fills its own struct, so threads that log at the same time do not overwrite each
  // other's time, as they could with localtime.
  tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d : ", local.tm_hour, local.tm_min, local.tm_sec, ms);
  WriteHostLog((std::string(stamp) + " " + message + "\n").c_str());
}

// The JS callback of one environment: kept per environment, so that no
// thread ever deletes another environment's reference.
struct EnvironmentData {
  // Null until the first JsCallBack. The reference is made with a count of 1, which keeps the
  // function from being collected while it is stored.
  napi_ref callback = nullptr;
};

// Given to napi_set_instance_data as the finalizer, so it runs when the environment ends, with the
// same env that made the reference.
void FreeEnvironmentData(napi_env env, void* data, void*) {
  auto* e = static_cast<EnvironmentData*>(data);
  if (e->callback) napi_delete_reference(env, e->callback);
  delete e;
}

struct WordObject;
// The object whose open the converter's one current document is: only that
// object closes it, so that a collected object never closes another's.
std::atomic<WordObject*> g_documentOwner{nullptr};

// The native half of one JS object. It holds no document handle, since the converter's reading
// entries take none.
struct WordObject {
  ConverterOfficeEntries entries;
  // Says that the lookup was tried, not that it succeeded; available says that.
  bool entriesBound = false;
  bool available = false;  // all 13 entries found; holds a use of the library
  std::string path, password, cache, report;

  // May be called again and again. Without a library it returns early with entriesBound still
  // false, so a later call tries anew. After a lookup that missed a name it does not try again,
  // and available stays false as long as the object lives.
  void Bind() {
    Log("native load pagrin.dll start%s", kFullWidthColon);
    if (!GetConverterLibrary() || entriesBound) return;
    entriesBound = true;
    Log("native load pagrin.dll end%s", kFullWidthColon);
    void* found[std::size(kConverterOfficeEntryNames)];
    bool all = true;
    for (size_t i = 0; i < std::size(kConverterOfficeEntryNames); ++i) {
      found[i] = ConverterEntry(kConverterOfficeEntryNames[i]);
      all = all && found[i];
    }
    std::fprintf(stderr, "Get Last Error : %d\n", all ? 0 : 127);
    if (!all) return;
    // The struct is filled as one block, so its function pointers must stand in the order of
    // kConverterOfficeEntryNames.
    std::memcpy(&entries, found, sizeof entries);
    // Taken only after full success, to match the destructor, which releases a use only when
    // available is true.
    AddConverterUse();
    available = true;
  }

  ~WordObject() {
    if (available) {
      // A failed exchange writes the owner it found into its first argument, so a local copy is
      // passed.
      WordObject* self = this;
      // Test and clearing are one atomic step. If A opened a document and B then opened another,
      // the owner is B: deleting A closes nothing, while deleting B closes the document. The close
      // has to come before the release, as it calls into the library.
      if (g_documentOwner.compare_exchange_strong(self, nullptr)) entries.QverterCloseDocument();
      ReleaseConverterUse();
    }
  }
};

// Receives the WordObject that Construct handed to WrapObject.
void Finalize(napi_env, void* data, void*) { delete static_cast<WordObject*>(data); }

// Asked once after a run of argument reads, so that a failed conversion stops the method before
// its values are used.
bool ExceptionPending(napi_env env) {
  bool pending = false;
  napi_is_exception_pending(env, &pending);
  return pending;
}

// The object whose converter entries are usable, or null after throwing.
WordObject* Usable(const CallInfo& info) {
  auto* word = static_cast<WordObject*>(UnwrapObject(info));
  if (!word || !word->available) {
    info.ThrowError("the converter is not loaded");
    return nullptr;
  }
  return word;
}

napi_value Construct(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  if (!RequireNew(info)) return nullptr;
  WrapObject(info, new WordObject, Finalize);
  return info.self();
}

napi_value GetSinglePage(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  if (info.count() < 4) return info.ThrowError(kInvalidParams);
  const int32_t index = info.Int32(0), width = info.Int32(1), height = info.Int32(2);
  size_t elements = 0, bytes = 0;
  void* pixels = info.TypedArray(3, elements, &bytes);
  if (ExceptionPending(env)) return info.Undefined();
  // Tested here because GetPixelsByPageIndex is told the width and height but not the size of the
  // array. For 10 by 10 pixels, 400 bytes pass, while 399 give 399 / 4 / 10 = 9 and are refused.
  if (width <= 0 || height <= 0 || bytes / 4 / static_cast<size_t>(width) < static_cast<size_t>(height)) {
    napi_throw_range_error(env, nullptr, "the pixel array is smaller than width * height * 4 bytes");
    return info.Undefined();
  }
  // The converter counts pages from 1: an index whose successor is not an
  // int32 (or a negative one) names no page.
  if (index < 0 || index == std::numeric_limits<int32_t>::max()) {
    napi_throw_range_error(env, nullptr, "the page index is out of range");
    return info.Undefined();
  }
  WordObject* word = Usable(info);
  if (!word) return info.Undefined();
  Log("native start get bitmap:: pageIndex is %d ", index);
  // Index 0 asks for page 1; the guard above keeps index + 1 from overflowing.
  word->entries.GetPixelsByPageIndex(index + 1, static_cast<uint8_t*>(pixels), width, height);
  Log("native : GetPageBitmapByIndex finish, renderbitmap return");
  Log("native end get bitmap:: pageIndex is %d ", index);
  return SharedBuffer(env, info.arg(3));
}

// Fills the caller's arrays with characters and boxes. The size of page index is fetched first,
// and its height goes back as pageHeight.
napi_value GetSinglePageText(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  if (info.count() < 4) return info.ThrowError(kInvalidParams);
  const int32_t index = info.Int32(0), count = info.Int32(1);
  size_t charElements = 0, charBytes = 0, boxElements = 0, boxBytes = 0;
  void* chars = info.TypedArray(2, charElements, &charBytes);
  void* boxes = info.TypedArray(3, boxElements, &boxBytes);
  if (ExceptionPending(env)) return info.Undefined();
  WordObject* word = Usable(info);
  if (!word) return info.Undefined();
  double width = 0, height = 0;
  word->entries.GetDocPageSize(index, &width, &height);
  // The converter writes all the characters of its current page: the arrays
  // must hold them.
  const int written = word->entries.getPageWordsStringsCounts();
  // The bound is the converter's own count and not the caller's argument, because the entry below
  // is told no size. A page of 300 characters needs 600 bytes of text and 300 * 5 * 4 = 6000 bytes
  // of boxes.
  if (written < 0 || charBytes / 2 < static_cast<size_t>(written) ||
      boxBytes / 4 / kBoxValues < static_cast<size_t>(written)) {
    napi_throw_range_error(env, nullptr, "the text arrays are smaller than the page's characters");
    return info.Undefined();
  }
  word->entries.getPageWordsPositionInfosBuffer(static_cast<char16_t*>(chars), static_cast<uint32_t*>(boxes));
  napi_value result, value;
  napi_create_object(env, &result);
  napi_set_named_property(env, result, "text_buffer", SharedBuffer(env, info.arg(2)));
  napi_set_named_property(env, result, "text_rect_buffer", SharedBuffer(env, info.arg(3)));
  napi_set_named_property(env, result, "text_count", info.Number(count));
  napi_create_double(env, height, &value);
  napi_set_named_property(env, result, "pageHeight", value);
  return result;
}

napi_value GetPageCount(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  WordObject* word = Usable(info);
  if (!word) return info.Undefined();
  // The entry needs an address for its status; GetDocumentPageCountsStatus is the method that
  // passes the value on.
  uint8_t status = 0;
  return info.Number(word->entries.GetDocPageCountWithStatus(&status));
}

napi_value GetPageSizeByIndex(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  if (info.count() < 1) return info.ThrowError(kInvalidParams);
  const int32_t index = info.Int32(0);
  if (ExceptionPending(env)) return info.Undefined();
  WordObject* word = Usable(info);
  if (!word) return info.Undefined();
  // Should the entry leave these alone, JavaScript gets a size of 0 by 0 and no error.
  double width = 0, height = 0;
  word->entries.GetDocPageSize(index, &width, &height);
  napi_value result, w, h;
  napi_create_object(env, &result);
  napi_create_double(env, width, &w);
  napi_create_double(env, height, &h);
  napi_set_named_property(env, result, "width", w);
  napi_set_named_property(env, result, "height", h);
  return result;
}

// Answers the converter's load result, or 1 when the entries are not available or the path is
// refused; 0 means opened. Argument 2 is the path, 3 the password, 4 the report text and 6 the
// cache folder, while 5 is converted but not used.
napi_value InitFileName(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  if (info.count() < 1) return info.ThrowError(kInvalidParams);
  const std::string document = info.String(2), password = info.String(3), report = info.String(4);
  (void)info.String(5);
  const std::string cache = info.String(6);
  if (ExceptionPending(env)) return info.Undefined();
  auto* word = static_cast<WordObject*>(UnwrapObject(info));
  if (!word) return info.Undefined();
  Log("native : InitFileName start");
  ReportHostIdKey(kReportId, kKeyInitFileName, 1);
  word->path = document;
  word->password = password;
  word->cache = cache;
  word->report = report;
  // The cache folder comes first because the font folder lies inside it.
  if (!IsDirectory(cache)) EnsureDirectory(cache);
  const std::string fonts = cache + "/font";
  if (!IsDirectory(fonts)) EnsureDirectory(fonts);
  // Must run before the test of available below, which only Bind can set.
  word->Bind();
  // Stays 1 when the load is skipped, so that a refusal is not taken for the success value 0.
  int result = 1;
  // A path that a NUL or a cut sequence would turn into another is refused.
  // Only a regular file goes to the converter: it would wait for ever on a
  // FIFO and read a device without end.
  if (word->available && IsWholeText(document) && IsRegularFile(document)) {
    // Both calls run before each load, not just once per object.
    word->entries.InitQverterLibrary();
    word->entries.InitWinLibrary();
    // Only gives the load an address to write to; the value is not used afterwards.
    int pageSizes = 0;
    result = word->entries.QverterLoadDocumentExtend(kLoadConstant, document.c_str(), fonts.c_str(), fonts.c_str(),
                                                     fonts.c_str(), cache.c_str(), 0, &pageSizes, password.c_str(),
                                                     report.c_str());
    // Takes over from an earlier opener, whose destructor then leaves the converter's document
    // alone. This happens whatever the load returned.
    g_documentOwner.store(word);
  }
  if (result == 0) ReportHostIdKey(kReportId, kKeyOpened, 1);
  Log("native : InitFileName finish");
  return info.Number(result);
}

// The digest comes ready from the converter for its current document, unlike in NodePdf, where the
// method of the same name hashes a name passed in.
napi_value GetDocumentMd5(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  if (info.count() < 1) return info.ThrowError(kInvalidParams);
  size_t elements = 0, bytes = 0;
  void* out = info.TypedArray(0, elements, &bytes);
  if (ExceptionPending(env)) return info.Undefined();
  WordObject* word = Usable(info);
  if (!word) return info.Undefined();
  // Starts at 0, so nothing is copied if the entry sets no length. An array of 8 bytes gets the
  // first 8 bytes of the digest, and no NUL is added.
  int length = 0;
  const char* digest = word->entries.GetDocumentMd5(&length);
  // An empty array has no memory at all: nothing is copied into it.
  if (digest && length > 0 && bytes > 0) std::memcpy(out, digest, std::min(static_cast<size_t>(length), bytes));
  return SharedBuffer(env, info.arg(0));
}

napi_value GetDocumentPageCountsStatus(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  WordObject* word = Usable(info);
  if (!word) return info.Undefined();
  uint8_t status = 0;
  const int count = word->entries.GetDocPageCountWithStatus(&status);
  napi_value result;
  napi_create_object(env, &result);
  napi_set_named_property(env, result, "pageCount", info.Number(count));
  // The status byte is reduced to a boolean: 0 is false, and other values are true.
  napi_set_named_property(env, result, "status", info.Boolean(status != 0));
  Log("native end get GetDocumentPageCountsStatus:: pageCount is %d ", count);
  return result;
}

napi_value GetCharCounts(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  WordObject* word = Usable(info);
  if (!word) return info.Undefined();
  // Takes no page index; the number belongs to the converter's current page.
  return info.Number(word->entries.getPageWordsStringsCounts());
}

// Stores the function for the calling environment in place of an earlier one. A call without an
// argument, or in an environment without instance data, changes nothing and gives undefined.
napi_value JsCallBack(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  if (info.count() < 1) return info.Undefined();
  EnvironmentData* data = nullptr;
  napi_get_instance_data(env, reinterpret_cast<void**>(&data));
  if (!data) return info.Undefined();
  napi_ref fresh = nullptr;
  // The new reference is made before the old one is dropped, so a failure here leaves the old
  // callback in place.
  if (napi_create_reference(env, info.arg(0), 1, &fresh) != napi_ok) return info.ThrowError("cannot keep the callback");
  if (data->callback && napi_delete_reference(env, data->callback) != napi_ok) {
    // The old reference stays stored in this case, so the new one is deleted; otherwise nothing
    // would refer to it and it would leak.
    napi_delete_reference(env, fresh);
    return info.ThrowError("cannot release the previous callback");
  }
  data->callback = fresh;
  return info.Undefined();
}

// Binds the entries itself, so it works without an earlier InitFileName. It does not touch
// g_documentOwner, so the object that opened the current document remains its owner.
napi_value Office03PwdVerify(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  auto* word = static_cast<WordObject*>(UnwrapObject(info));
  if (!word) return info.Undefined();
  word->Bind();
  const std::string path = info.String(0), password = info.String(1), cache = info.String(2);
  (void)info.String(3);
  const int32_t type = info.Int32(4);
  if (ExceptionPending(env)) return info.Undefined();
  // Tested after the arguments, so a bad argument is reported ahead of an unavailable converter.
  if (!word->available) return info.ThrowError("the converter is not loaded");
  if (!IsRegularFile(path)) return info.Number(kPwdVerifyUnreadable);
  return info.Number(word->entries.Do03OfficeFilePwdVerify(path.c_str(), password.c_str(), cache.c_str(), type));
}

}  // namespace

void DefineNodeWord(napi_env env, napi_value exports) {
  EnvironmentData* existing = nullptr;
  napi_get_instance_data(env, reinterpret_cast<void**>(&existing));
  // Set only when the slot is empty: setting it again would replace the old data without running
  // its finalizer, and the stored callback would be lost.
  if (!existing) napi_set_instance_data(env, new EnvironmentData, FreeEnvironmentData, nullptr);
  DefineClass(env, exports, "NodeWord", Construct,
              {{"GetSinglePage", GetSinglePage},
               {"GetSinglePageText", GetSinglePageText},
               {"GetPageCount", GetPageCount},
               {"GetPageSizeByIndex", GetPageSizeByIndex},
               {"InitFileName", InitFileName},
               {"GetDocumentMd5", GetDocumentMd5},
               {"GetDocumentPageCountsStatus", GetDocumentPageCountsStatus},
               {"GetCharCounts", GetCharCounts},
               {"JsCallBack", JsCallBack},
               {"Office03PwdVerify", Office03PwdVerify}});
}

}  // namespace pagrins
