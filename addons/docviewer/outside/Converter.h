// The outside converter "pagrin.dll" as the Office class calls it: its 13
// entries (the converter holds the current document itself).
#pragma once

#include <cstdint>

namespace pagrins {

struct ConverterOfficeEntries {
  int (*QverterLoadDocumentExtend)(int, const char*, const char*, const char*, const char*, const char*, int, int*,
                                   const char*, const char*) = nullptr;
  void (*QverterCloseDocument)() = nullptr;
  int (*GetDocPageCountWithStatus)(uint8_t* status) = nullptr;
  void (*GetPixelsByPageIndex)(int pageNumber, uint8_t* pixels, int width, int height) = nullptr;
  void (*getPageWordsPositionInfosBuffer)(char16_t* characters, uint32_t* boxes) = nullptr;
  int (*getPageWordsStringsCounts)() = nullptr;
  void (*GetDocPageSize)(int index, double* width, double* height) = nullptr;
  void (*InitQverterLibrary)() = nullptr;
  void (*InitWinLibrary)() = nullptr;
  void (*setUpdatePageSizeCallback)(void*) = nullptr;
  void (*LoadDocumentReady)(void*) = nullptr;
  const char* (*GetDocumentMd5)(int* length) = nullptr;
  int (*Do03OfficeFilePwdVerify)(const char*, const char*, const char*, int) = nullptr;
};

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
