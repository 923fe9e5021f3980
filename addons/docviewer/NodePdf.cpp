/*
 * Serves one PDF document per JS object through a wrapper library that the whole process shares.
 * InitFileName or PdfPwdVerify has to come first: both go through PdfObject::Open, which loads the
 * library if needed and fills the object's document slot. The methods that read the document throw
 * an error while that slot is empty. A method that loads a page closes it within the same call, so
 * no page handle outlives a call. GetDocumentMd5 stands apart and needs neither a document nor the
 * library.
 */
#include "addons/docviewer/NodePdf.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

#include "addons/docviewer/node_binding/HostBridge.h"
#include "addons/docviewer/node_binding/NapiSupport.h"
#include "addons/docviewer/outside/PdfWrapper.h"
#include "addons/docviewer/utils/FileUtils.h"
#include "addons/docviewer/utils/Numbers.h"
#include "addons/docviewer/utils/TextUtils.h"
#include "platform/module/Module.h"

namespace pagrins {

namespace {

constexpr const char* kInvalidParams = "Invalid number of params";
constexpr int32_t kReportId = 1685;
constexpr int32_t kKeyInitFileName = 197;
constexpr int32_t kKeyOpened = 200;
// The answers of PdfPwdVerify: the document opened, error -1 with a password given, error -1 with
// none given, and any other error.
constexpr int kVerified = 20481, kWrongPassword = 20482, kPasswordNeeded = 20483, kOtherFailure = 20484;
constexpr size_t kBytesPerPixel = 4;
// Each character takes five 32-bit values in the box array, so ten characters need 200 bytes.
constexpr size_t kBoxValues = 5;

// The wrapper library, one per process; each object that bound it holds a
// use, and the last use frees it.
struct WrapperLibrary {
  // Guards handle and uses together, so that no thread frees the library between another thread's
  // test of handle and its raising of uses.
  std::mutex lock;
  platform::module::ModuleHandle handle = nullptr;
  // Raised only by an object that found all entries; the destructor lowers it under the same
  // condition.
  int uses = 0;
};

// Allocated once and not deleted, so the lock still exists if a PdfObject is finalized late, while
// the process exits.
WrapperLibrary& wrapperLibrary() {
  static auto* library = new WrapperLibrary;
  return *library;
}

// The native half of one JS object. The document slot is filled by Open and read by the page
// methods. The entries may be called only while available is true, since before that they hold no
// usable addresses.
struct PdfObject {
  PdfWrapperEntries entries;
  // Set once the library is loaded, even if a name is then missing, so such an object does not
  // search again. A failed load leaves it false, and a later Open tries once more.
  bool entriesBound = false;
  bool available = false;  // library held and all 14 entries found
  void* document = nullptr;
  std::string path, password;
  std::u16string folder;

  // Empties the slot in each case, so a second call in a row does nothing.
  void CloseDocument() {
    if (document && available) entries.CloseDocument(document);
    document = nullptr;
  }

  // Loads the library (once per process) and binds this object's entries
  // (once per object). The folder text is the wrapper's folder; the library
  // is looked up in it by name.
  void Bind(const std::string& folderUtf8) {
    if (entriesBound) return;
    WrapperLibrary& library = wrapperLibrary();
    std::lock_guard<std::mutex> lock(library.lock);
    // The folder matters only while no library is loaded; later objects share the loaded one,
    // whatever folder they name.
    if (!library.handle) {
      if (!IsWholeText(folderUtf8) || folderUtf8.empty()) return;
      library.handle = platform::module::LoadLibraryFrom("kypdfium.dll", ToUtf8(ToWide(folderUtf8)));
      if (!library.handle) return;
    }
    entriesBound = true;
    void* found[std::size(kPdfWrapperEntryNames)];
    bool all = true;
    for (size_t i = 0; i < std::size(kPdfWrapperEntryNames); ++i) {
      found[i] = platform::module::GetProcAddress(library.handle, kPdfWrapperEntryNames[i]);
      all = all && found[i];
    }
    if (!all) return;
    // One block copy fills the struct, so its function pointers must stand in the order of
    // kPdfWrapperEntryNames.
    std::memcpy(&entries, found, sizeof entries);
    ++library.uses;
    available = true;
    // Runs once for each object that binds, paired with DestroyLibrary in that object's
    // destructor.
    entries.InitLibrary();
  }

  // Opens into the slot, closing what it held; the wrapper's error code, or
  // 1 when there is no usable wrapper.
  int Open(const std::string& documentPath, const std::string& pw, const std::string& wrapperFolder) {
    // These are recorded before the checks, so after a refusal they describe the attempt and not a
    // document that may still be open.
    path = documentPath;
    password = pw;
    folder = ToWide(wrapperFolder);
    Bind(wrapperFolder);
    // The caller sees only the code; the log says which failure it was.
    if (!available) {
      WriteHostLog("pdf open failed: no usable PDF wrapper library in the wrapper folder");
      return 1;
    }
    // A path that a NUL or a cut sequence would turn into another is refused.
    if (!IsWholeText(documentPath)) {
      WriteHostLog("pdf open failed: the document path is not whole text");
      return 1;
    }
    // Stands after the refusals above and before the file test. A broken path text therefore
    // leaves the old document open, while a path that is not a regular file leaves the object with
    // none.
    CloseDocument();
    // Only a regular file goes to the wrapper: it would wait for ever on a
    // FIFO and read a device without end.
    if (!IsRegularFile(ToUtf8(ToWide(documentPath)))) {
      WriteHostLog("pdf open failed: the document is not a regular file");
      return 1;
    }
    int error = 0;
    document = entries.LoadDocumentW(ToWide(documentPath).c_str(), pw.c_str(), &error);
    // A null document with code 0 would read as success to the callers, which test for 0, so it
    // becomes 1.
    if (!document && error == 0) error = 1;
    if (!document)
      WriteHostLog(("pdf open failed: the document does not open, error " + std::to_string(error)).c_str());
    return error;
  }

  ~PdfObject() {
    // The order matters: the document is closed, then DestroyLibrary runs, and only then may the
    // library be freed, because the first two steps call code inside it.
    CloseDocument();
    if (available) {
      entries.DestroyLibrary();
      WrapperLibrary& library = wrapperLibrary();
      std::lock_guard<std::mutex> lock(library.lock);
      // With two bound objects uses goes 2, 1, 0, and only the step to 0 frees the library.
      // Clearing the handle makes the next Bind load it again instead of using a dead one.
      if (--library.uses == 0 && library.handle) {
        platform::module::FreeLibrary(library.handle);
        library.handle = nullptr;
      }
    }
  }
};

// Receives the PdfObject that Construct handed to WrapObject; its destructor closes the document
// and gives back the library use.
void Finalize(napi_env, void* data, void*) { delete static_cast<PdfObject*>(data); }

bool ExceptionPending(napi_env env) {
  bool pending = false;
  napi_is_exception_pending(env, &pending);
  return pending;
}

// The object with an open document, or null after throwing.
PdfObject* WithDocument(const CallInfo& info) {
  auto* pdf = static_cast<PdfObject*>(UnwrapObject(info));
  if (!pdf || !pdf->document) {
    info.ThrowError("no document is open");
    return nullptr;
  }
  return pdf;
}

napi_value Construct(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  if (!RequireNew(info)) return nullptr;
  WriteHostLog("native init NodePdf construcre !!!!!");
  // No library is touched yet; binding waits for the first Open, which brings the folder to load
  // from.
  WrapObject(info, new PdfObject, Finalize);
  return info.self();
}

napi_value GetSinglePage(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  if (info.count() < 4) return info.ThrowError(kInvalidParams);
  const int32_t index = info.Int32(0), width = info.Int32(1), height = info.Int32(2);
  size_t elements = 0, bytes = 0;
  void* pixels = info.TypedArray(3, elements, &bytes);
  if (ExceptionPending(env)) return info.Undefined();
  // The sign tests guard the division, and dividing keeps a large width * height from overflowing.
  // A page of 200 by 100 needs 80000 bytes, since 80000 / 4 / 200 = 100.
  if (width <= 0 || height <= 0 || bytes / kBytesPerPixel / static_cast<size_t>(width) < static_cast<size_t>(height)) {
    napi_throw_range_error(env, nullptr, "the pixel array is smaller than width * height * 4 bytes");
    return info.Undefined();
  }
  PdfObject* pdf = WithDocument(info);
  if (!pdf) return info.Undefined();
  void* page = pdf->entries.LoadPage(pdf->document, index);
  // A page that did not load skips the rendering. Both failures end in the same error, thrown only
  // after a loaded page has been closed.
  const bool rendered =
      page && pdf->entries.RenderBitmap(pdf->document, page, 0, 0, width, height, static_cast<uint8_t*>(pixels));
  if (page) pdf->entries.ClosePage(page);
  if (!rendered) return info.ThrowError("GetPageByIndex exception, return error");
  return SharedBuffer(env, info.arg(3));
}

// Fills the caller's two arrays with the characters of a page and their boxes. The caller chooses
// count; GetCharCounts tells how many characters the page has.
napi_value GetSinglePageText(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  if (info.count() < 4) return info.ThrowError(kInvalidParams);
  const int32_t index = info.Int32(0), count = info.Int32(1);
  size_t charElements = 0, charBytes = 0, boxElements = 0, boxBytes = 0;
  void* chars = info.TypedArray(2, charElements, &charBytes);
  void* boxes = info.TypedArray(3, boxElements, &boxBytes);
  if (ExceptionPending(env)) return info.Undefined();
  // A character takes two bytes and its box twenty, so a count of 10 needs arrays of 20 and 200
  // bytes. The negative test comes first, as a negative count would turn into a huge size_t.
  if (count < 0 || charBytes / 2 < static_cast<size_t>(count) ||
      boxBytes / 4 / kBoxValues < static_cast<size_t>(count)) {
    napi_throw_range_error(env, nullptr, "the text arrays are smaller than the character count asks");
    return info.Undefined();
  }
  PdfObject* pdf = WithDocument(info);
  if (!pdf) return info.Undefined();
  // The size serves twice: cut to whole numbers for GetTextRect, and the height with its fraction
  // as pageHeight.
  double width = 0, height = 0;
  if (!pdf->entries.GetPageSizeByIndex(pdf->document, index, &width, &height))
    return info.ThrowError("dGetPageSizeByIndex exception, return error");
  void* page = pdf->entries.LoadPage(pdf->document, index);
  void* text = page ? pdf->entries.LoadTextPage(page) : nullptr;
  // Stays false if the page or its text does not load, so these cases throw the same error as a
  // failed GetText.
  bool ok = false;
  if (text) {
    ok = pdf->entries.GetText(text, count, static_cast<char16_t*>(chars)) != 0;
    pdf->entries.GetTextRect(page, text, TruncateToInt32(width), TruncateToInt32(height), 0, count,
                             static_cast<uint32_t*>(boxes), count * static_cast<int>(kBoxValues));
  }
  if (page) pdf->entries.ClosePage(page);
  if (text) pdf->entries.CloseTextPage(text);
  if (!ok) return info.ThrowError("GetPageTextByIndex exception, return error");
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
  PdfObject* pdf = WithDocument(info);
  if (!pdf) return info.Undefined();
  const int pages = pdf->entries.GetPageCount(pdf->document);
  // A count of 0 is an error too, so a number that reaches JavaScript is at least 1.
  if (pages <= 0) return info.ThrowError("GetPageCount Exception !!");
  return info.Number(pages);
}

napi_value GetPageSizeByIndex(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  if (info.count() < 1) return info.ThrowError(kInvalidParams);
  const int32_t index = info.Int32(0);
  if (ExceptionPending(env)) return info.Undefined();
  PdfObject* pdf = WithDocument(info);
  if (!pdf) return info.Undefined();
  double width = 0, height = 0;
  if (!pdf->entries.GetPageSizeByIndex(pdf->document, index, &width, &height))
    return info.ThrowError("dGetPageSizeByIndex exception, return error");
  napi_value result, w, h;
  napi_create_object(env, &result);
  napi_create_double(env, width, &w);
  napi_create_double(env, height, &h);
  napi_set_named_property(env, result, "width", w);
  napi_set_named_property(env, result, "height", h);
  return result;
}

// Opens the document and answers 0 for success, 2 for error -1 and 1 for other failures. Argument
// 2 is the path, 3 the password and 5 the wrapper's folder; 4 and 6 are converted but not used.
napi_value InitFileName(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  if (info.count() < 1) return info.ThrowError(kInvalidParams);
  const std::string rawDocument = info.String(2);
  // Text that is not whole passes unchanged, so that the check in Open still sees it and refuses
  // it.
  const std::string document = IsWholeText(rawDocument) ? ToUtf8(ToWide(rawDocument)) : rawDocument;
  const std::string password = info.String(3);
  (void)info.String(4);
  const std::string folder = info.String(5);
  (void)info.String(6);
  if (ExceptionPending(env)) return info.Undefined();
  auto* pdf = static_cast<PdfObject*>(UnwrapObject(info));
  if (!pdf) return info.Undefined();
  ReportHostIdKey(kReportId, kKeyInitFileName, 1);
  const int error = pdf->Open(document, password, folder);
  if (error == 0) {
    ReportHostIdKey(kReportId, kKeyOpened, 1);
    return info.Number(0);
  }
  // Error -1 is the code that PdfPwdVerify answers with its two password results.
  return info.Number(error == -1 ? 2 : 1);
}

// Verifies by really opening. On success the document stays in the slot, in place of an earlier
// one, and the page methods can use it without a call of InitFileName.
napi_value PdfPwdVerify(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  const std::string path = info.String(0), password = info.String(1);
  (void)info.String(2);
  const std::string folder = info.String(3);
  if (ExceptionPending(env)) return info.Undefined();
  auto* pdf = static_cast<PdfObject*>(UnwrapObject(info));
  if (!pdf) return info.Undefined();
  const int error = pdf->Open(path, password, folder);
  if (error == 0) {
    ReportHostIdKey(kReportId, kKeyOpened, 1);
    return info.Number(kVerified);
  }
  if (error == -1) return info.Number(password.empty() ? kPasswordNeeded : kWrongPassword);
  return info.Number(kOtherFailure);
}

// The document's key: the lower-case hexadecimal MD5 of the name's bytes,
// copied into the array as far as it holds.
napi_value GetDocumentMd5(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  if (info.count() < 2) return info.ThrowError(kInvalidParams);
  size_t elements = 0, bytes = 0;
  void* out = info.TypedArray(0, elements, &bytes);
  const std::string name = info.String(1);
  if (ExceptionPending(env)) return info.Undefined();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The input is the name passed in, not the file's content, so the same name gives the same key
  // even after the file has changed.
  EVP_Digest(name.data(), name.size(), digest, &length, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  char key[2 * EVP_MAX_MD_SIZE];
  // Each byte becomes two digits, the high half first: 0xAF gives a and then f. The 16 bytes of an
  // MD5 make 32 characters.
  for (unsigned int i = 0; i < length; ++i) {
    key[2 * i] = kHex[digest[i] >> 4];
    key[2 * i + 1] = kHex[digest[i] & 15];
  }
  // An empty array has no memory at all: nothing is copied into it.
  if (bytes > 0) std::memcpy(out, key, std::min<size_t>(2 * length, bytes));
  // No NUL is added. An array of 10 bytes has the first 10 digits, and in one longer than 32 bytes
  // the rest keeps its old content.
  return SharedBuffer(env, info.arg(0));
}

napi_value GetCharCounts(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  if (info.count() < 1) return info.ThrowError(kInvalidParams);
  const int32_t index = info.Int32(0);
  if (ExceptionPending(env)) return info.Undefined();
  PdfObject* pdf = WithDocument(info);
  if (!pdf) return info.Undefined();
  void* page = pdf->entries.LoadPage(pdf->document, index);
  void* text = page ? pdf->entries.LoadTextPage(page) : nullptr;
  // A page that does not load, or gives no text page, counts as 0 characters and raises no error.
  const int count = text ? pdf->entries.CountChars(text) : 0;
  if (text) pdf->entries.CloseTextPage(text);
  if (page) pdf->entries.ClosePage(page);
  return info.Number(count);
}

}  // namespace

// The method names begin with a capital letter, unlike those of NodePagrinViewerBorderLess, and
// JavaScript tells the two cases apart.
void DefineNodePdf(napi_env env, napi_value exports) {
  DefineClass(env, exports, "NodePdf", Construct,
              {{"GetSinglePage", GetSinglePage},
               {"GetSinglePageText", GetSinglePageText},
               {"GetPageCount", GetPageCount},
               {"GetPageSizeByIndex", GetPageSizeByIndex},
               {"InitFileName", InitFileName},
               {"GetDocumentMd5", GetDocumentMd5},
               {"GetCharCounts", GetCharCounts},
               {"PdfPwdVerify", PdfPwdVerify}});
}

}  // namespace pagrins
