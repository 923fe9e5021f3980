// The outside PDF wrapper "kypdfium.dll" as the add-on calls it: its 14
// entries, in the order the add-on binds them.
#pragma once

#include <cstdint>

namespace pagrins {

// State is held in explicit handles that nest: a document gives pages, and a page gives a text
// page. Each kind has its own close entry, so release them in reverse order, the text page first
// and the document last.
struct PdfWrapperEntries {
  void (*InitLibrary)() = nullptr;
  void (*DestroyLibrary)() = nullptr;
  // The path is UTF-16 but the password is a char string, so only the path needs widening.
  void* (*LoadDocumentW)(const char16_t* path, const char* password, int* error) = nullptr;
  void (*CloseDocument)(void* document) = nullptr;
  int (*GetPageCount)(void* document) = nullptr;
  void* (*LoadPage)(void* document, int index) = nullptr;
  void (*ClosePage)(void* page) = nullptr;
  uint8_t (*RenderBitmap)(void* document, void* page, int x, int y, int width, int height, uint8_t* pixels) = nullptr;
  void* (*LoadTextPage)(void* page) = nullptr;
  void (*CloseTextPage)(void* textPage) = nullptr;
  uint8_t (*GetText)(void* textPage, int count, char16_t* characters) = nullptr;
  // The page and the text page must belong together; boxCount tells the callee how large the boxes
  // array is.
  int (*GetTextRect)(void* page, void* textPage, int width, int height, int start, int count, uint32_t* boxes,
                     int boxCount) = nullptr;
  int (*CountChars)(void* textPage) = nullptr;
  uint8_t (*GetPageSizeByIndex)(void* document, int index, double* width, double* height) = nullptr;
};

// Index i names member i of PdfWrapperEntries, with the prefix FPDFWrapper_ added; keep both lists
// in step.
inline constexpr const char* kPdfWrapperEntryNames[] = {
    "FPDFWrapper_InitLibrary",   "FPDFWrapper_DestroyLibrary",
    "FPDFWrapper_LoadDocumentW", "FPDFWrapper_CloseDocument",
    "FPDFWrapper_GetPageCount",  "FPDFWrapper_LoadPage",
    "FPDFWrapper_ClosePage",     "FPDFWrapper_RenderBitmap",
    "FPDFWrapper_LoadTextPage",  "FPDFWrapper_CloseTextPage",
    "FPDFWrapper_GetText",       "FPDFWrapper_GetTextRect",
    "FPDFWrapper_CountChars",    "FPDFWrapper_GetPageSizeByIndex",
};

}  // namespace pagrins
