// The fake converter's file types and password verdicts, by content:
//  - an OLE2 compound file (D0 CF 11 E0 A1 B1 1A E1) is a 97-2003 document,
//    its kind by the name's extension: .doc 66, .ppt 130, .xls 258;
//  - a ZIP whose part names hold "word/", "ppt/" or "xl/" is a 2007 document:
//    65, 129, 257;
//  - anything else, or a file that cannot be read, is 0.
// Documents (the Office entries, which hold one current document): a loaded
// file has FAKE_PAGES pages (3 unless the file holds "FAKEPAGES=<n>\n"),
// page n of size (400 + 10n) x (300 + 20n) points; the count grows by one
// per GetDocPageCountWithStatus call until complete. Page n's pixel (x, y)
// is R = (x + n) & 255, G = (3y) & 255, B = (x ^ y) & 255, A = 255. The
// current page (the last one GetDocPageSize was asked for) has the words
// "Page <n> text", each character a 10 x 12 box in a row from (20, 30).
// Passwords: a file holding the text "FAKEPWD=<password>\n" asks for that
// password. XlsPwdVerify answers 0x4000 (16384) for a file without one,
// 0x4001 for the right password, 0x4002 for a wrong one, 0x4003 for a file it
// cannot read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr unsigned char kOle2[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// The fixtures are small: a larger file is one the fake cannot read.
constexpr off_t kMaxFileBytes = 16 << 20;

// Reads a regular file of at most kMaxFileBytes. A folder, a FIFO (never
// waited on) or a device such as /dev/zero is a file it cannot read; no
// exception leaves, since none may cross the C entries into node.
bool readAll(const char* path, std::string& bytes) {
  if (!path) return false;
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileBytes;
  if (ok) {
    bytes.assign(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (ok && got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
  }
  ::close(fd);
  return ok;
}

bool endsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
  return true;
}

int typeOf(const char* path) {
  std::string bytes;
  if (!readAll(path, bytes)) return 0;
  if (bytes.size() >= sizeof kOle2 && std::memcmp(bytes.data(), kOle2, sizeof kOle2) == 0) {
    const std::string name = path;
    if (endsWith(name, ".doc")) return 66;
    if (endsWith(name, ".ppt")) return 130;
    if (endsWith(name, ".xls")) return 258;
    return 0;
  }
  if (bytes.compare(0, 4, "PK\x03\x04") == 0) {
    if (bytes.find("word/") != std::string::npos) return 65;
    if (bytes.find("ppt/") != std::string::npos) return 129;
    if (bytes.find("xl/") != std::string::npos) return 257;
  }
  return 0;
}

struct Document {
  bool open = false;
  int pages = 0;
  int counted = 0;
  int currentPage = 0;
  std::string digest;
};

Document& document() {
  static Document d;
  return d;
}

std::u16string wordsOf(int page) {
  const std::string text = "Page " + std::to_string(int64_t{page} + 1) + " text";
  return std::u16string(text.begin(), text.end());
}

}  // namespace

#define FAKE_API extern "C" __attribute__((visibility("default")))

FAKE_API void InitQverterLibrary() {}
FAKE_API void InitWinLibrary() {}
FAKE_API void setUpdatePageSizeCallback(void*) {}
FAKE_API void LoadDocumentReady(void*) {}

FAKE_API int QverterLoadDocumentExtend(int, const char* path, const char*, const char*, const char*, const char*, int,
                                       int* pageSizeCount, const char*, const char*) {
  std::string bytes;
  if (!readAll(path, bytes)) return 3;
  Document& d = document();
  d = Document();
  d.open = true;
  d.pages = 3;
  const size_t at = bytes.find("FAKEPAGES=");
  if (at != std::string::npos) d.pages = std::atoi(bytes.c_str() + at + 10);
  d.digest = "fake-digest-" + std::to_string(bytes.size());
  d.digest.resize(16, '#');
  if (pageSizeCount) *pageSizeCount = d.pages;
  return 0;
}

FAKE_API void QverterCloseDocument() { document() = Document(); }

FAKE_API int GetDocPageCountWithStatus(uint8_t* status) {
  Document& d = document();
  if (d.open && d.counted < d.pages) ++d.counted;
  if (status) *status = d.open && d.counted == d.pages;
  return d.counted;
}

FAKE_API void GetPixelsByPageIndex(int pageNumber, uint8_t* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
      // Unsigned: any page number the add-on passes wraps, never overflows.
      p[0] = static_cast<uint8_t>((static_cast<unsigned>(x) + static_cast<unsigned>(pageNumber)) & 255);
      p[1] = static_cast<uint8_t>((3 * y) & 255);
      p[2] = static_cast<uint8_t>((x ^ y) & 255);
      p[3] = 255;
    }
}

FAKE_API void GetDocPageSize(int index, double* width, double* height) {
  document().currentPage = index;
  if (width) *width = 400 + 10.0 * (index + 1.0);
  if (height) *height = 300 + 20.0 * (index + 1.0);
}

FAKE_API int getPageWordsStringsCounts() {
  return document().open ? static_cast<int>(wordsOf(document().currentPage).size()) : 0;
}

FAKE_API void getPageWordsPositionInfosBuffer(char16_t* characters, uint32_t* boxes) {
  if (!document().open) return;
  const std::u16string words = wordsOf(document().currentPage);
  uint32_t group = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    if (characters) characters[i] = words[i];
    if (words[i] == u' ') ++group;
    if (boxes) {
      uint32_t* b = boxes + i * 5;
      b[0] = group;
      b[1] = static_cast<uint32_t>(20 + 10 * i);
      b[2] = 30;
      b[3] = static_cast<uint32_t>(30 + 10 * i);
      b[4] = 42;
    }
  }
}

FAKE_API const char* GetDocumentMd5(int* length) {
  if (length) *length = static_cast<int>(document().digest.size());
  return document().digest.c_str();
}

FAKE_API int Do03OfficeFilePwdVerify(const char* path, const char* password, const char*, int type) {
  std::string bytes;
  if (!readAll(path, bytes)) return 0x4003;
  const size_t at = bytes.find("FAKEPWD=");
  if (at == std::string::npos) return type >= 0 ? 0x4000 : 0x4003;
  const size_t end = bytes.find('\n', at);
  const std::string wanted = bytes.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8);
  return password && wanted == password ? 0x4001 : 0x4002;
}

// Workbooks: a file the fake reads as a spreadsheet (258 or 257) opens as
// two sheets, "Sheet1" (selected) and "Sheet2" (hidden), headers 40 x 20,
// loaded extent (0, 0, 1000, 800), FAKEIMAGES images (2 unless the file
// holds "FAKEIMAGES=<n>\n"; the count is reported as given, at most 125
// records are written). Tile pixel (x, y): R = (x + xOffset) & 255,
// G = (y + yOffset) & 255, B = sheet * 40, A = 255. Cells are 64 x 20:
// the cell at (x, y) is row y / 20, column x / 64, text "R<row>C<col>".
struct Workbook {
  int images = 2;
};

FAKE_API void* OpenExcel(const char* path, const char*, const char*, const char*, const char*, void** reserved, uint8_t,
                         int) {
  if (reserved) *reserved = nullptr;
  const int type = typeOf(path);
  if (type != 258 && type != 257) return nullptr;
  std::string bytes;
  readAll(path, bytes);
  auto* book = new Workbook;
  const size_t at = bytes.find("FAKEIMAGES=");
  if (at != std::string::npos) book->images = std::atoi(bytes.c_str() + at + 11);
  return book;
}

FAKE_API int CloseExcel(void* book, const char*, const char*, uint8_t) {
  delete static_cast<Workbook*>(book);
  return 1;
}

FAKE_API uint8_t getTileBitmapByOffsetC(void* book, int sheet, int, int x, int y, int, int, int, int, uint8_t, float,
                                        int width, int height, uint8_t* pixels) {
  if (!book || !pixels || width <= 0 || height <= 0) return 0;
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) {
      uint8_t* p = pixels + (static_cast<size_t>(row) * width + col) * 4;
      // Unsigned: offsets and sheets come from scripts as any int32.
      p[0] = static_cast<uint8_t>((static_cast<unsigned>(col) + static_cast<unsigned>(x)) & 255);
      p[1] = static_cast<uint8_t>((static_cast<unsigned>(row) + static_cast<unsigned>(y)) & 255);
      p[2] = static_cast<uint8_t>(static_cast<unsigned>(sheet) * 40);
      p[3] = 255;
    }
  return 1;
}

FAKE_API uint8_t getExcelBaseInfoCountC(void* book, int* count) {
  if (!book) return 0;
  *count = 2;
  return 1;
}

FAKE_API uint8_t getExcelBaseInfoSheetC(void* book, int sheet, int* headerWidth, int* headerHeight, uint8_t* selected,
                                        uint8_t* hidden, char* name, int nameSize) {
  if (!book || sheet < 0 || sheet > 1 || nameSize < 8) return 0;
  *headerWidth = 40;
  *headerHeight = 20;
  *selected = sheet == 0;
  *hidden = sheet == 1;
  std::snprintf(name, static_cast<size_t>(nameSize), "Sheet%d", sheet + 1);
  return 1;
}

FAKE_API uint8_t loadSelectedSheetAndSelectedRowDataC(void* book) { return book ? 1 : 0; }

FAKE_API uint8_t getExcelSizeHasLoadedC(void* book, int sheet, int* left, int* top, int* right, int* bottom) {
  if (!book || sheet < 0 || sheet > 1) return 0;
  *left = 0;
  *top = 0;
  *right = 1000;
  *bottom = 800;
  return 1;
}

FAKE_API uint8_t getImagesInfoByOffsetC(void* bookPtr, int sheet, int zoom, int, int, int, int, int* count,
                                        float* records) {
  auto* book = static_cast<Workbook*>(bookPtr);
  if (!book) return 0;
  *count = book->images;
  for (int i = 0; i < book->images && i < 125; ++i) {
    float* r = records + i * 8;
    r[0] = static_cast<float>(sheet);
    r[1] = static_cast<float>(100 + i);
    r[2] = static_cast<float>(zoom) + 0.25f;
    r[3] = 90.0f * i;
    r[4] = 10.0f * i;
    r[5] = 20.0f * i;
    r[6] = 10.0f * i + 50;
    r[7] = 20.0f * i + 40;
  }
  return 1;
}

FAKE_API uint8_t getImageBitmapByImageIDC(void* book, int, int id, float, int, int, int, int, int width, int height,
                                          uint8_t* pixels) {
  if (!book || !pixels || width <= 0 || height <= 0) return 0;
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    pixels[i * 4] = static_cast<uint8_t>(id);
    pixels[i * 4 + 1] = static_cast<uint8_t>(i);
    pixels[i * 4 + 2] = 7;
    pixels[i * 4 + 3] = 255;
  }
  return 1;
}

namespace {

uint8_t cellAt(int x, int y, int* row, int* column, int* left, int* top, int* right, int* bottom, char* text,
               int textSize) {
  *row = y / 20;
  *column = x / 64;
  *left = *column * 64;
  *top = *row * 20;
  // The last cell of the int range ends at its end.
  *right = *left > INT32_MAX - 64 ? INT32_MAX : *left + 64;
  *bottom = *top > INT32_MAX - 20 ? INT32_MAX : *top + 20;
  std::snprintf(text, static_cast<size_t>(textSize), "R%dC%d", *row, *column);
  return 1;
}

}  // namespace

FAKE_API uint8_t getDefaultSelectInfoC(void* book, int, int* row, int* column, int* left, int* top, int* right,
                                       int* bottom, char* text, int textSize) {
  if (!book) return 0;
  return cellAt(0, 0, row, column, left, top, right, bottom, text, textSize);
}

FAKE_API uint8_t getSelectInfoByPointC(void* book, int, int x, int y, int* row, int* column, int* left, int* top,
                                       int* right, int* bottom, char* text, int textSize) {
  if (!book || x < 0 || y < 0) return 0;
  return cellAt(x, y, row, column, left, top, right, bottom, text, textSize);
}

extern "C" {

__attribute__((visibility("default"))) int getOfficeFileType(const char* path, const char*, const char*) {
  return typeOf(path);
}

__attribute__((visibility("default"))) int XlsPwdVerify(const char* path, const char* password, const char*) {
  std::string bytes;
  if (!readAll(path, bytes)) return 0x4003;
  const size_t at = bytes.find("FAKEPWD=");
  if (at == std::string::npos) return 0x4000;
  const size_t end = bytes.find('\n', at);
  const std::string wanted = bytes.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8);
  return password && wanted == password ? 0x4001 : 0x4002;
}

}  // extern "C"
