/*
 * Serves a spreadsheet workbook to JavaScript, drawn as pixel tiles and described as plain
 * objects, by passing calls on to the converter library. Construct wraps a SheetObject, which
 * binds its converter entries at once; until openFile succeeds, the other methods only answer
 * false. A method with arguments reads them, stops if a conversion threw, checks ranges where it
 * has them, and then calls the converter with the open workbook handle. A refusal by the converter
 * comes back as false, while a bad zoom or a too small pixel array throws a RangeError. The
 * workbook stays open until closeFile, the next accepted openFile or the end of the JS object.
 */
#include "addons/docviewer/NodePagrinViewerBorderLess.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "addons/docviewer/node_binding/ConverterLibrary.h"
#include "addons/docviewer/node_binding/HostBridge.h"
#include "addons/docviewer/node_binding/NapiSupport.h"
#include "addons/docviewer/outside/Converter.h"
#include "addons/docviewer/utils/FileUtils.h"
#include "addons/docviewer/utils/Numbers.h"
#include "addons/docviewer/utils/TextUtils.h"
#include "platform/debugout/DebugOutput.h"

namespace pagrins {

namespace {

constexpr int kMaxImages = 125;
// One image record is eight floats in a row, in the order GetImagesInfoByOffset reads them. With
// kMaxImages records the memory is 125 * 8 = 1000 floats, and record 2 starts at float 16.
constexpr size_t kImageRecordFloats = 8;
constexpr size_t kNameBuffer = 256;
constexpr size_t kCellTextBuffer = 10240;
// The converter is told four bytes fewer than the 10240 allocated. The buffer is zero-filled, so
// text that keeps to this size is followed by a NUL, and SelectInfo reads no further than this
// either.
constexpr int kCellTextTold = 10236;

// Start of the latest timed converter call. There is one value for the whole process, atomic so
// that a store and a load from different threads do not race.
std::atomic<int64_t> g_elapsedStart{0};

// The steady clock does not follow changes of the wall clock, so the difference of two readings
// cannot turn negative.
int64_t monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Measures from the last store to g_elapsedStart, so that store must come before the timed call.
// The difference goes from nanoseconds to seconds to milliseconds: 2500000 ns becomes 0.0025 and
// then 2.5.
void LogElapsedTime(const char* tag) {
  const double ms = static_cast<double>(monotonicNs() - g_elapsedStart.load()) / 1e9 * 1000;
  std::ostringstream text;
  text << "elapsed time: " << ms << " mini sencond,tag:" << tag << "\n";
  platform::debugout::OutputDebugStringW(ToWide(text.str()).c_str());
}

// The native half of one JS object: its own copy of the converter's entries and at most one open
// workbook. The path and cache are kept because CloseExcel asks for them again.
struct SheetObject {
  ConverterSheetEntries entries;
  // True only when all entries were found and a use of the library is held. The destructor gives
  // that use back on the same condition.
  bool entriesBound = false;
  void* workbook = nullptr;
  std::string path, password, cache;

  // Binds all entries or none. Without the library, or with one name not found, the object still
  // comes into being but entriesBound stays false, so openFile answers false.
  SheetObject() {
    if (!GetConverterLibrary()) return;
    void* found[std::size(kConverterSheetEntryNames)];
    bool all = true;
    for (size_t i = 0; i < std::size(kConverterSheetEntryNames); ++i) {
      found[i] = ConverterEntry(kConverterSheetEntryNames[i]);
      all = all && found[i];
    }
    if (!all) return;
    // The addresses are copied over the struct as one block, so its function pointers must stand
    // in the order of kConverterSheetEntryNames.
    std::memcpy(&entries, found, sizeof entries);
    entriesBound = true;
    AddConverterUse();  // the entries stay usable while this object lives
  }

  // The workbook is closed before the use is released, because CloseExcel is itself code of the
  // library.
  ~SheetObject() {
    if (!entriesBound) return;
    if (workbook) entries.CloseExcel(workbook, path.c_str(), cache.c_str(), 0);
    ReleaseConverterUse();
  }
};

// Receives the SheetObject that Construct handed to WrapObject. This delete also closes a workbook
// that JavaScript left open.
void Finalize(napi_env, void* data, void*) { delete static_cast<SheetObject*>(data); }

// Lets a method read its arguments in a row and test once whether a conversion threw, before the
// values reach the converter.
bool ExceptionPending(napi_env env) {
  bool pending = false;
  napi_is_exception_pending(env, &pending);
  return pending;
}

SheetObject* Self(const CallInfo& info) { return static_cast<SheetObject*>(UnwrapObject(info)); }

// The object with an open workbook; null (answer false) otherwise.
SheetObject* Open(const CallInfo& info) {
  SheetObject* sheet = Self(info);
  return sheet && sheet->entriesBound && sheet->workbook ? sheet : nullptr;
}

// Reads argument i as a number. N-API reports a wrong type only through the status, so the error
// is thrown here. The 0 returned after a failure looks like a real value, so callers must test
// ExceptionPending before they use it.
double Double(const CallInfo& info, size_t i) {
  double value = 0;
  if (napi_get_value_double(info.env(), info.arg(i), &value) != napi_ok) {
    bool pending = false;
    napi_is_exception_pending(info.env(), &pending);
    // An exception left by an earlier argument is kept, so JavaScript sees the first failure.
    if (!pending) napi_throw_error(info.env(), nullptr, "A number was expected");
    return 0;
  }
  return value;
}

void Set(napi_env env, napi_value object, const char* key, napi_value value) {
  napi_set_named_property(env, object, key, value);
}

// The bound on strnlen lets a buffer without a final NUL still give a string, of at most max
// bytes. Bytes after the first NUL are left out.
napi_value Text(napi_env env, const char* text, size_t max) {
  napi_value value;
  napi_create_string_utf8(env, text, strnlen(text, max), &value);
  return value;
}

napi_value Real(napi_env env, double v) {
  napi_value value;
  napi_create_double(env, v, &value);
  return value;
}

// Throws a RangeError for a zoom that is not finite or past kMaxZoom: the
// conversions to float and int the converter's entries take would be
// undefined, and INT_MIN or an infinity would reach the converter.
bool RequireZoom(napi_env env, double zoom) {
  if (ZoomInRange(zoom)) return true;
  const std::string message = "the zoom must be a finite number within +-" + std::to_string(static_cast<int>(kMaxZoom));
  napi_throw_range_error(env, nullptr, message.c_str());
  return false;
}

napi_value Construct(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  if (!RequireNew(info)) return nullptr;
  // From here the SheetObject belongs to the JS object and is freed by Finalize.
  WrapObject(info, new SheetObject, Finalize);
  return info.self();
}

// Opens a workbook into this object and answers whether that worked. The refusals come before the
// old workbook is closed, so a bad path leaves the old one open. Once the new path is accepted the
// old workbook is gone, even if OpenExcel then fails.
napi_value OpenFile(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  SheetObject* sheet = Self(info);
  if (!sheet || !sheet->entriesBound) return info.Boolean(false);
  const std::string path = info.String(0), password = info.String(1), extract = info.String(2), fonts = info.String(3),
                    cache = info.String(4);
  const bool kill = info.Bool(5);
  const int32_t timeout = info.Int32(6);
  if (ExceptionPending(env)) return info.Undefined();
  // A path that a NUL or a cut sequence would turn into another is refused.
  if (!IsWholeText(path)) return info.Boolean(false);
  // Only a regular file goes to the converter: it would wait for ever on a
  // FIFO and read a device without end.
  if (!IsRegularFile(path)) return info.Boolean(false);
  // This must run before the fields below are overwritten: CloseExcel needs the path and cache of
  // the old workbook, not the new ones.
  if (sheet->workbook) sheet->entries.CloseExcel(sheet->workbook, sheet->path.c_str(), sheet->cache.c_str(), 0);
  sheet->path = path;
  sheet->password = password;
  sheet->cache = cache;
  // Only gives the entry an address to write to; the value is not read afterwards.
  void* reserved = nullptr;
  sheet->workbook = sheet->entries.OpenExcel(path.c_str(), password.c_str(), extract.c_str(), fonts.c_str(),
                                             cache.c_str(), &reserved, kill ? 1 : 0, timeout);
  // After a null handle the object has no workbook, and later calls answer false until another
  // openFile succeeds.
  return info.Boolean(sheet->workbook != nullptr);
}

napi_value CloseFile(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  SheetObject* sheet = Open(info);
  if (!sheet) return info.Boolean(false);
  const bool kill = info.Bool(0);
  if (ExceptionPending(env)) return info.Undefined();
  sheet->entries.CloseExcel(sheet->workbook, sheet->path.c_str(), sheet->cache.c_str(), kill ? 1 : 0);
  // Clearing the handle keeps the destructor and the next openFile from closing the same workbook
  // twice.
  sheet->workbook = nullptr;
  return info.Boolean(true);
}

// Draws into the caller's typed array. Arguments 0 to 7 are integers passed on in order, 8 is the
// redraw flag, 9 the zoom, 10 and 11 the width and height in pixels, and 12 the array.
napi_value GetTileBitmapByOffset(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  SheetObject* sheet = Open(info);
  if (!sheet) return info.Boolean(false);
  int32_t v[8];
  for (size_t i = 0; i < 8; ++i) v[i] = info.Int32(i);
  const bool redraw = info.Bool(8);
  const double zoom = Double(info, 9);
  const int32_t width = info.Int32(10), height = info.Int32(11);
  size_t elements = 0, bytes = 0;
  void* pixels = info.TypedArray(12, elements, &bytes);
  if (ExceptionPending(env)) return info.Undefined();
  // Comes after the pending check, since Double gives 0 for an argument that was no number and the
  // zoom test would judge that 0.
  if (!RequireZoom(env, zoom)) return info.Undefined();
  // Dividing the array size avoids the overflow that width * height * 4 could meet. The sign tests
  // stand first, as they rule out a division by zero and a negative number turned into a huge
  // size_t. For 100 by 50, 20000 bytes give 20000 / 4 / 100 = 50 and pass, while 19999 bytes give
  // 49 and are refused.
  if (width <= 0 || height <= 0 || bytes / 4 / static_cast<size_t>(width) < static_cast<size_t>(height)) {
    napi_throw_range_error(env, nullptr, "the pixel array is smaller than width * height * 4 bytes");
    return info.Undefined();
  }
  return info.Boolean(sheet->entries.getTileBitmapByOffsetC(sheet->workbook, v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                                                            v[7], redraw ? 1 : 0, static_cast<float>(zoom), width,
                                                            height, static_cast<uint8_t*>(pixels)) != 0);
}

// The answer is a number on success and false on failure, so a caller must tell a count of 0 from
// false by its type.
napi_value GetExcelBaseInfoCount(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  SheetObject* sheet = Open(info);
  if (!sheet) return info.Boolean(false);
  int count = 0;
  if (!sheet->entries.getExcelBaseInfoCountC(sheet->workbook, &count)) return info.Boolean(false);
  return info.Number(count);
}

napi_value GetExcelBaseInfoSheet(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  SheetObject* sheet = Open(info);
  if (!sheet) return info.Boolean(false);
  const int32_t index = info.Int32(0);
  if (ExceptionPending(env)) return info.Undefined();
  // Zero-filled and passed with its full size. A name that fills all 256 bytes has no NUL, which
  // is why Text gets the size too.
  char name[kNameBuffer] = {};
  int headerWidth = 0, headerHeight = 0;
  uint8_t selected = 0, hidden = 0;
  if (!sheet->entries.getExcelBaseInfoSheetC(sheet->workbook, index, &headerWidth, &headerHeight, &selected, &hidden,
                                             name, static_cast<int>(sizeof name)))
    return info.Boolean(false);
  napi_value result;
  napi_create_object(env, &result);
  Set(env, result, "sheetIndex", info.Number(index));
  Set(env, result, "headerWidth", info.Number(headerWidth));
  Set(env, result, "headerHeight", info.Number(headerHeight));
  Set(env, result, "isSelected", info.Boolean(selected != 0));
  Set(env, result, "isHidden", info.Boolean(hidden != 0));
  Set(env, result, "sheetname", Text(env, name, sizeof name));
  return result;
}

napi_value LoadSelectedSheetAndSelectedRowData(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  SheetObject* sheet = Open(info);
  if (!sheet) return info.Boolean(false);
  // No sheet index is passed: which sheet is the selected one is left to the converter.
  return info.Boolean(sheet->entries.loadSelectedSheetAndSelectedRowDataC(sheet->workbook) != 0);
}

napi_value GetExcelSizeHasLoaded(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  SheetObject* sheet = Open(info);
  if (!sheet) return info.Boolean(false);
  const int32_t index = info.Int32(0);
  if (ExceptionPending(env)) return info.Undefined();
  // These are read only after the entry returned non-zero; otherwise the answer is false and no
  // object is made.
  int left = 0, top = 0, right = 0, bottom = 0;
  if (!sheet->entries.getExcelSizeHasLoadedC(sheet->workbook, index, &left, &top, &right, &bottom))
    return info.Boolean(false);
  napi_value result;
  napi_create_object(env, &result);
  Set(env, result, "sheetIndex", info.Number(index));
  Set(env, result, "left", info.Number(left));
  Set(env, result, "top", info.Number(top));
  Set(env, result, "right", info.Number(right));
  Set(env, result, "bottom", info.Number(bottom));
  return result;
}

// Lists the images for one area of a sheet, in the converter's order. No images gives an empty
// array, while a failed call or an impossible count gives false.
napi_value GetImagesInfoByOffset(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  SheetObject* sheet = Open(info);
  if (!sheet) return info.Boolean(false);
  const int32_t index = info.Int32(0);
  const double zoom = Double(info, 1);
  const int32_t left = info.Int32(2), top = info.Int32(3), right = info.Int32(4), bottom = info.Int32(5);
  if (ExceptionPending(env)) return info.Undefined();
  if (!RequireZoom(env, zoom)) return info.Undefined();
  // Sized for the largest count accepted below, so the last possible record, 124, takes up floats
  // 992 to 999.
  std::vector<float> records(static_cast<size_t>(kMaxImages) * kImageRecordFloats);
  int count = 0;
  // The entry takes the zoom as a whole number, so a fraction is cut off: 1.75 goes in as 1.
  if (!sheet->entries.getImagesInfoByOffsetC(sheet->workbook, index, static_cast<int>(static_cast<float>(zoom)), left,
                                             top, right, bottom, &count, records.data()))
    return info.Boolean(false);
  if (count < 0 || count > kMaxImages) {
    // The record memory holds 125; a larger count is never read past it.
    WriteHostLog(("getImagesInfoByOffset: image count " + std::to_string(count) + " refused").c_str());
    return info.Boolean(false);
  }
  napi_value array;
  napi_create_array_with_length(env, static_cast<size_t>(count), &array);
  for (int i = 0; i < count; ++i) {
    const float* r = records.data() + static_cast<size_t>(i) * kImageRecordFloats;
    napi_value item;
    napi_create_object(env, &item);
    // The converter's floats may be anything: saturated, not cast blindly.
    Set(env, item, "sheetIndex", info.Number(TruncateToInt32(r[0])));
    Set(env, item, "id", info.Number(TruncateToInt32(r[1])));
    // Zoom and rotation keep their fractions as doubles; the index, the id and the edges are
    // integers that the record carries as floats.
    Set(env, item, "zoom", Real(env, r[2]));
    Set(env, item, "rotation", Real(env, r[3]));
    Set(env, item, "left", info.Number(TruncateToInt32(r[4])));
    Set(env, item, "top", info.Number(TruncateToInt32(r[5])));
    Set(env, item, "right", info.Number(TruncateToInt32(r[6])));
    Set(env, item, "bottom", info.Number(TruncateToInt32(r[7])));
    napi_set_element(env, array, static_cast<uint32_t>(i), item);
  }
  return array;
}

// Draws one image, picked by sheet index and image id, into the caller's array. Argument 3 must be
// a number, but its value is not used. Arguments 4 to 9 are six integers, the last two being width
// and height, and 10 is the pixel array.
napi_value GetImageBitmapByImageID(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  SheetObject* sheet = Open(info);
  if (!sheet) return info.Boolean(false);
  const int32_t index = info.Int32(0), id = info.Int32(1);
  const double zoom = Double(info, 2);
  (void)Double(info, 3);
  int32_t v[6];
  for (size_t i = 0; i < 6; ++i) v[i] = info.Int32(4 + i);
  size_t elements = 0, bytes = 0;
  void* pixels = info.TypedArray(10, elements, &bytes);
  if (ExceptionPending(env)) return info.Undefined();
  if (!RequireZoom(env, zoom)) return info.Undefined();
  const int32_t width = v[4], height = v[5];
  // The same size rule as in GetTileBitmapByOffset: sign tests first, then division instead of a
  // product.
  if (width <= 0 || height <= 0 || bytes / 4 / static_cast<size_t>(width) < static_cast<size_t>(height)) {
    napi_throw_range_error(env, nullptr, "the pixel array is smaller than width * height * 4 bytes");
    return info.Undefined();
  }
  // Stored right before the call, so the logged time leaves out the argument reading and the
  // checks.
  g_elapsedStart.store(monotonicNs());
  const bool ok =
      sheet->entries.getImageBitmapByImageIDC(sheet->workbook, index, id, static_cast<float>(zoom), v[0], v[1], v[2],
                                              v[3], width, height, static_cast<uint8_t*>(pixels)) != 0;
  LogElapsedTime("getImageBitmapByImageIDC");
  return info.Boolean(ok);
}

// Builds the common answer of GetDefaultSelectInfo and GetSelectInfoByPoint. When ok is false the
// other values are not looked at.
napi_value SelectInfo(const CallInfo& info, int32_t index, bool ok, int row, int column, int left, int top, int right,
                      int bottom, const char* text) {
  if (!ok) return info.Boolean(false);
  napi_env env = info.env();
  napi_value result;
  napi_create_object(env, &result);
  Set(env, result, "sheetIndex", info.Number(index));
  Set(env, result, "row", info.Number(row));
  Set(env, result, "col", info.Number(column));
  Set(env, result, "left", info.Number(left));
  Set(env, result, "top", info.Number(top));
  Set(env, result, "right", info.Number(right));
  Set(env, result, "bottom", info.Number(bottom));
  Set(env, result, "cellText", Text(env, text, kCellTextTold));
  return result;
}

napi_value GetDefaultSelectInfo(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  SheetObject* sheet = Open(info);
  if (!sheet) return info.Boolean(false);
  const int32_t index = info.Int32(0);
  if (ExceptionPending(env)) return info.Undefined();
  // Must live until SelectInfo has copied the text into a JS string.
  std::vector<char> text(kCellTextBuffer, '\0');
  int row = 0, column = 0, left = 0, top = 0, right = 0, bottom = 0;
  const bool ok = sheet->entries.getDefaultSelectInfoC(sheet->workbook, index, &row, &column, &left, &top, &right,
                                                       &bottom, text.data(), kCellTextTold) != 0;
  return SelectInfo(info, index, ok, row, column, left, top, right, bottom, text.data());
}

// Like GetDefaultSelectInfo, but for the point x, y, which goes to the converter as given, with no
// scaling here.
napi_value GetSelectInfoByPoint(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  SheetObject* sheet = Open(info);
  if (!sheet) return info.Boolean(false);
  const int32_t index = info.Int32(0), x = info.Int32(1), y = info.Int32(2);
  if (ExceptionPending(env)) return info.Undefined();
  std::vector<char> text(kCellTextBuffer, '\0');
  int row = 0, column = 0, left = 0, top = 0, right = 0, bottom = 0;
  const bool ok = sheet->entries.getSelectInfoByPointC(sheet->workbook, index, x, y, &row, &column, &left, &top, &right,
                                                       &bottom, text.data(), kCellTextTold) != 0;
  return SelectInfo(info, index, ok, row, column, left, top, right, bottom, text.data());
}

}  // namespace

// The handlers find their SheetObject through the wrap that Construct makes, so the constructor
// and this method list belong together.
void DefineNodePagrinViewerBorderLess(napi_env env, napi_value exports) {
  DefineClass(env, exports, "NodePagrinViewerBorderLess", Construct,
              {{"openFile", OpenFile},
               {"closeFile", CloseFile},
               {"getTileBitmapByOffset", GetTileBitmapByOffset},
               {"getExcelBaseInfoCount", GetExcelBaseInfoCount},
               {"getExcelBaseInfoSheet", GetExcelBaseInfoSheet},
               {"loadSelectedSheetAndSelectedRowData", LoadSelectedSheetAndSelectedRowData},
               {"getExcelSizeHasLoaded", GetExcelSizeHasLoaded},
               {"getImagesInfoByOffset", GetImagesInfoByOffset},
               {"getImageBitmapByImageID", GetImageBitmapByImageID},
               {"getDefaultSelectInfo", GetDefaultSelectInfo},
               {"getSelectInfoByPoint", GetSelectInfoByPoint}});
}

}  // namespace pagrins
