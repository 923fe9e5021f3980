// The outside converter "pagrin.dll" as the Office class calls it: its 13
// entries (the converter holds the current document itself).
#pragma once

#include <cstdint>

namespace pagrins {

// The pointers start null, and calling through a null one is undefined, so an entry must be bound
// before use. No entry takes a document handle: the calls act on whichever document the converter
// holds, so the caller has to keep load, use and close in order itself.
struct ConverterOfficeEntries {
  int (*QverterLoadDocumentExtend)(int, const char*, const char*, const char*, const char*, const char*, int, int*,
                                   const char*, const char*) = nullptr;
  void (*QverterCloseDocument)() = nullptr;
  // There are two results to read: the int returned and the byte behind the pointer.
  int (*GetDocPageCountWithStatus)(uint8_t* status) = nullptr;
  // Neither a stride nor a buffer size is passed, so the caller must allocate enough for the width
  // and height it names.
  void (*GetPixelsByPageIndex)(int pageNumber, uint8_t* pixels, int width, int height) = nullptr;
  // Neither array comes with a length, so both must be large enough before the call.
  void (*getPageWordsPositionInfosBuffer)(char16_t* characters, uint32_t* boxes) = nullptr;
  int (*getPageWordsStringsCounts)() = nullptr;
  void (*GetDocPageSize)(int index, double* width, double* height) = nullptr;
  void (*InitQverterLibrary)() = nullptr;
  void (*InitWinLibrary)() = nullptr;
  // The argument is an untyped pointer, so the compiler can't check the signature of a callback
  // passed here.
  void (*setUpdatePageSizeCallback)(void*) = nullptr;
  void (*LoadDocumentReady)(void*) = nullptr;
  const char* (*GetDocumentMd5)(int* length) = nullptr;
  int (*Do03OfficeFilePwdVerify)(const char*, const char*, const char*, int) = nullptr;
};

// Holds the names in the member order of ConverterOfficeEntries, from index 0 to 12, so the two
// can be paired by position. Change both together, or a pointer could receive a function with
// another signature. Spelling and case must stay exact, as exported names are matched
// case-sensitively.
inline constexpr const char* kConverterOfficeEntryNames[] = {
    "QverterLoadDocumentExtend",
    "QverterCloseDocument",
    "GetDocPageCountWithStatus",
    "GetPixelsByPageIndex",
    "getPageWordsPositionInfosBuffer",
    "getPageWordsStringsCounts",
    "GetDocPageSize",
    "InitQverterLibrary",
    "InitWinLibrary",
    "setUpdatePageSizeCallback",
    "LoadDocumentReady",
    "GetDocumentMd5",
    "Do03OfficeFilePwdVerify",
};

}  // namespace pagrins

namespace pagrins {

// The converter's spreadsheet entries; they take the workbook handle
// OpenExcel returned.
struct ConverterSheetEntries {
  void* (*OpenExcel)(const char* path, const char* password, const char* extract, const char* fonts, const char* cache,
                     void** reserved, uint8_t killProcess, int timeout) = nullptr;
  int (*CloseExcel)(void* workbook, const char* path, const char* cache, uint8_t killProcess) = nullptr;
  // Flags cross the library boundary as uint8_t, which fixes them at one byte.
  uint8_t (*getTileBitmapByOffsetC)(void* workbook, int sheet, int type, int x, int y, int row, int column,
                                    int tileWidth, int tileHeight, uint8_t redraw, float zoom, int width, int height,
                                    uint8_t* pixels) = nullptr;
  uint8_t (*getExcelBaseInfoCountC)(void* workbook, int* count) = nullptr;
  // The name buffer is passed with its size, unlike the pixel buffers, whose size follows from
  // width and height.
  uint8_t (*getExcelBaseInfoSheetC)(void* workbook, int sheet, int* headerWidth, int* headerHeight, uint8_t* selected,
                                    uint8_t* hidden, char* name, int nameSize) = nullptr;
  uint8_t (*loadSelectedSheetAndSelectedRowDataC)(void* workbook) = nullptr;
  uint8_t (*getExcelSizeHasLoadedC)(void* workbook, int sheet, int* left, int* top, int* right, int* bottom) = nullptr;
  // The zoom is an int here but a float in the two bitmap entries, so a caller with a fractional
  // zoom has to convert it. The records array has no capacity beside it.
  uint8_t (*getImagesInfoByOffsetC)(void* workbook, int sheet, int zoom, int left, int top, int right, int bottom,
                                    int* count, float* records) = nullptr;
  uint8_t (*getImageBitmapByImageIDC)(void* workbook, int sheet, int id, float zoom, int left, int top, int right,
                                      int bottom, int width, int height, uint8_t* pixels) = nullptr;
  uint8_t (*getDefaultSelectInfoC)(void* workbook, int sheet, int* row, int* column, int* left, int* top, int* right,
                                   int* bottom, char* text, int textSize) = nullptr;
  // Takes the same outputs as getDefaultSelectInfoC, with a point as extra input.
  uint8_t (*getSelectInfoByPointC)(void* workbook, int sheet, int x, int y, int* row, int* column, int* left, int* top,
                                   int* right, int* bottom, char* text, int textSize) = nullptr;
};

// Follows the member order of ConverterSheetEntries, from index 0 to 10; a change to one list
// needs the same change in the other.
inline constexpr const char* kConverterSheetEntryNames[] = {
    "OpenExcel",
    "CloseExcel",
    "getTileBitmapByOffsetC",
    "getExcelBaseInfoCountC",
    "getExcelBaseInfoSheetC",
    "loadSelectedSheetAndSelectedRowDataC",
    "getExcelSizeHasLoadedC",
    "getImagesInfoByOffsetC",
    "getImageBitmapByImageIDC",
    "getDefaultSelectInfoC",
    "getSelectInfoByPointC",
};

}  // namespace pagrins
