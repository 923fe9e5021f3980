// The plain-text engine alone, driven through TxSendMessage by a recording
// host: a table of messages and what the text, selection and answers become,
// then wrapping, limits, masking, notifications, capture and scrolling.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/module/Module.h"
#include "platform/textservices/PlainTextServices.h"
#include "platform/window/WindowConstants.h"

namespace pt = platform::textservices;
namespace win = platform::window;
using namespace platform::com;

namespace {

class RecordingHost final : public pt::ITextHost {
 public:
  RecordingHost() {
    dc = platform::gdi::CreateCompatibleDC(nullptr);
    format.cbSize = sizeof format;
    format.yHeight = 12 * 20;  // 12 pt, 16 pixels at 96 dpi
    const char16_t face[] = u"DejaVu Sans";
    std::copy(std::begin(face), std::end(face), format.szFaceName);
    para.wAlignment = pt::PFA_LEFT;
  }
  ~RecordingHost() { platform::gdi::DeleteDC(dc); }

  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  pt::HDC TxGetDC() override { return dc; }
  int TxReleaseDC(pt::HDC) override { return 1; }
  BOOL TxShowScrollBar(int, BOOL) override { return 1; }
  BOOL TxEnableScrollBar(int, int) override { return 1; }
  BOOL TxSetScrollRange(int bar, LONG minimum, int maximum, BOOL) override {
    if (bar == pt::SB_VERT) range = maximum - minimum;
    return 1;
  }
  BOOL TxSetScrollPos(int bar, int position, BOOL) override {
    if (bar == pt::SB_VERT) scrollPos = position;
    return 1;
  }
  void TxInvalidateRect(const pt::RECT*, BOOL) override { ++invalidations; }
  void TxViewChange(BOOL) override {}
  BOOL TxCreateCaret(pt::HBITMAP, int, int) override { return 1; }
  BOOL TxShowCaret(BOOL) override { return 1; }
  BOOL TxSetCaretPos(int x, int y) override {
    caret = {x, y};
    return 1;
  }
  BOOL TxSetTimer(pt::UINT, pt::UINT) override { return 1; }
  void TxKillTimer(pt::UINT) override {}
  void TxScrollWindowEx(int, int, const pt::RECT*, const pt::RECT*, void*, pt::RECT*, pt::UINT) override {}
  void TxSetCapture(BOOL capture) override { captures.push_back(capture != 0); }
  void TxSetFocus() override { ++focusAsked; }
  void TxSetCursor(pt::HCURSOR, BOOL) override {}
  BOOL TxScreenToClient(pt::POINT*) override { return 1; }
  BOOL TxClientToScreen(pt::POINT*) override { return 1; }
  HRESULT TxActivate(LONG*) override { return S_OK; }
  HRESULT TxDeactivate(LONG) override { return S_OK; }
  HRESULT TxGetClientRect(pt::RECT* out) override {
    *out = client;
    return S_OK;
  }
  HRESULT TxGetViewInset(pt::RECT* out) override {
    *out = pt::RECT{};
    return S_OK;
  }
  HRESULT TxGetCharFormat(const pt::CHARFORMAT2W** out) override {
    *out = &format;
    return S_OK;
  }
  HRESULT TxGetParaFormat(const pt::PARAFORMAT2** out) override {
    *out = &para;
    return S_OK;
  }
  pt::COLORREF TxGetSysColor(int) override { return 0; }
  HRESULT TxGetBackStyle(int* style) override {
    *style = pt::TXTBACK_TRANSPARENT;
    return S_OK;
  }
  HRESULT TxGetMaxLength(pt::DWORD* out) override {
    *out = maxLength;
    return S_OK;
  }
  HRESULT TxGetScrollBars(pt::DWORD* out) override {
    *out = scrollBars;
    return S_OK;
  }
  HRESULT TxGetPasswordChar(char16_t* out) override {
    *out = password;
    return S_OK;
  }
  HRESULT TxGetAcceleratorPos(LONG* out) override {
    *out = -1;
    return S_OK;
  }
  HRESULT TxGetExtent(pt::SIZEL* out) override {
    *out = pt::SIZEL{};
    return S_OK;
  }
  HRESULT OnTxCharFormatChange(const pt::CHARFORMAT2W*) override { return S_OK; }
  HRESULT OnTxParaFormatChange(const pt::PARAFORMAT2*) override { return S_OK; }
  HRESULT TxGetPropertyBits(pt::DWORD mask, pt::DWORD* out) override {
    *out = bits & mask;
    return S_OK;
  }
  HRESULT TxNotify(pt::DWORD code, void* data) override {
    notifications.push_back(code);
    if (code == pt::EN_SELCHANGE) lastSelChange = static_cast<pt::SELCHANGE*>(data)->chrg;
    return S_OK;
  }
  pt::HIMC TxImmGetContext() override { return nullptr; }
  void TxImmReleaseContext(pt::HIMC) override {}
  HRESULT TxGetSelectionBarWidth(LONG* out) override {
    *out = 0;
    return S_OK;
  }

  pt::HDC dc;
  pt::CHARFORMAT2W format{};
  pt::PARAFORMAT2 para{};
  pt::RECT client{0, 0, 200, 48};
  pt::DWORD bits = pt::TXTBIT_MULTILINE | pt::TXTBIT_WORDWRAP;
  pt::DWORD maxLength = 32767;
  pt::DWORD scrollBars = pt::WS_VSCROLL;
  char16_t password = 0;
  int range = -1, scrollPos = -1, invalidations = 0, focusAsked = 0;
  std::pair<int, int> caret{-1, -1};
  std::vector<bool> captures;
  std::vector<pt::DWORD> notifications;
  pt::CHARRANGE lastSelChange{-1, -1};
};

class Engine : public ::testing::Test {
 public:
  void make() {
    IUnknown* created = nullptr;
    ASSERT_EQ(pt::CreateTextServices(nullptr, &host_, &created), S_OK);
    ASSERT_EQ(created->QueryInterface(pt::IID_ITextServices, reinterpret_cast<void**>(&services_)), S_OK);
    created->Release();
    services_->OnTxInPlaceActivate(&host_.client);
  }
  void TearDown() override {
    if (services_) services_->Release();
  }
  pt::LRESULT send(pt::UINT message, pt::WPARAM wParam = 0, pt::LPARAM lParam = 0) {
    pt::LRESULT result = -99;
    services_->TxSendMessage(message, wParam, lParam, &result);
    return result;
  }
  std::u16string text() {
    pt::GETTEXTEX request{};
    const auto length = send(pt::EM_GETTEXTLENGTHEX);
    std::u16string buffer(size_t(length) + 1, u'\0');
    request.cb = pt::DWORD(2 * length + 2);
    request.flags = 4;
    request.codepage = pt::kCodePageUtf16;
    buffer.resize(size_t(send(pt::EM_GETTEXTEX, pt::WPARAM(&request), pt::LPARAM(buffer.data()))));
    return buffer;
  }
  std::pair<int, int> selection() {
    pt::CHARRANGE range{-1, -1};
    send(pt::EM_EXGETSEL, 0, pt::LPARAM(&range));
    return {range.cpMin, range.cpMax};
  }
  void type(const std::u16string& s) {
    for (char16_t c : s) send(win::WM_CHAR, c);
  }

  RecordingHost host_;
  pt::ITextServices* services_ = nullptr;
};

TEST_F(Engine, MessagesAsATable) {
  make();
  struct Step {
    const char* what;
    std::function<void(Engine&)> act;
    std::u16string text;
    std::pair<int, int> selection;
  };
  auto setSel = [](int a, int b) {
    return [a, b](Engine& e) {
      pt::CHARRANGE r{a, b};
      e.send(pt::EM_EXSETSEL, 0, pt::LPARAM(&r));
    };
  };
  const std::vector<Step> steps = {
      {"type", [](Engine& e) { e.type(u"hello"); }, u"hello", {5, 5}},
      {"select all", setSel(0, -1), u"hello", {0, 5}},
      {"replace", [](Engine& e) { e.send(pt::EM_REPLACESEL, 0, pt::LPARAM(u"ab")); }, u"ab", {2, 2}},
      {"enter as a character", [](Engine& e) { e.send(win::WM_CHAR, u'\r'); }, u"ab", {2, 2}},
      {"enter", [](Engine& e) { e.send(win::WM_KEYDOWN, win::VK_RETURN); }, u"ab\r", {3, 3}},
      {"tab", [](Engine& e) { e.send(win::WM_CHAR, u'\t'); }, u"ab\r\t", {4, 4}},
      {"control character", [](Engine& e) { e.send(win::WM_CHAR, 0x01); }, u"ab\r\t", {4, 4}},
      {"backspace", [](Engine& e) { e.send(win::WM_CHAR, u'\b'); }, u"ab\r", {3, 3}},
      {"left", [](Engine& e) { e.send(win::WM_KEYDOWN, win::VK_LEFT); }, u"ab\r", {2, 2}},
      {"home", [](Engine& e) { e.send(win::WM_KEYDOWN, win::VK_HOME); }, u"ab\r", {0, 0}},
      {"delete", [](Engine& e) { e.send(win::WM_KEYDOWN, win::VK_DELETE); }, u"b\r", {0, 0}},
      {"end", [](Engine& e) { e.send(win::WM_KEYDOWN, win::VK_END); }, u"b\r", {1, 1}},
      {"set text", [](Engine& e) { e.services_->TxSetText(u"one\rtwo"); }, u"one\rtwo", {0, 0}},
      {"select past the end", setSel(2, 99), u"one\rtwo", {2, 7}},
  };
  for (const Step& s : steps) {
    s.act(*this);
    EXPECT_EQ(text(), s.text) << s.what;
    EXPECT_EQ(selection(), s.selection) << s.what;
  }
  EXPECT_EQ(send(pt::EM_GETLINECOUNT), 2);
  EXPECT_EQ(send(pt::EM_LINEINDEX, 1), 4);
  EXPECT_EQ(send(pt::EM_LINEINDEX, 2), -1);
  char16_t selected[16] = {};
  EXPECT_EQ(send(pt::EM_GETSELTEXT, 0, pt::LPARAM(selected)), 5);
  EXPECT_EQ(std::u16string(selected), u"e\rtwo");
  EXPECT_EQ(send(pt::EM_SETEVENTMASK, 0, pt::ENM_SELCHANGE), 0);
  EXPECT_EQ(send(pt::EM_SETEVENTMASK, 0, pt::ENM_SELCHANGE), pt::LRESULT(pt::ENM_SELCHANGE));
  pt::LRESULT unused;
  EXPECT_EQ(services_->TxSendMessage(0x7FFF, 0, 0, &unused), S_FALSE);
}

TEST_F(Engine, SingleLineReadOnlyNumberAndLimit) {
  host_.bits = 0;  // single line
  host_.scrollBars = pt::ES_NUMBER;
  host_.maxLength = 4;
  make();
  type(u"1a2");
  send(win::WM_KEYDOWN, win::VK_RETURN);
  type(u"34567");
  EXPECT_EQ(text(), u"1234");
  EXPECT_NE(std::find(host_.notifications.begin(), host_.notifications.end(), pt::EN_MAXTEXT),
            host_.notifications.end());
  send(pt::EM_REPLACESEL, 0, pt::LPARAM(u"x\ry"));
  EXPECT_EQ(text(), u"1234");  // full
  pt::CHARRANGE all{0, -1};
  send(pt::EM_EXSETSEL, 0, pt::LPARAM(&all));
  send(pt::EM_REPLACESEL, 0, pt::LPARAM(u"x\ry"));
  EXPECT_EQ(text(), u"x");  // one line keeps what stands before the break
  host_.bits = pt::TXTBIT_READONLY;
  services_->OnTxPropertyBitsChange(pt::TXTBIT_READONLY, pt::TXTBIT_READONLY);
  type(u"5");
  send(win::WM_CHAR, u'\b');
  EXPECT_EQ(text(), u"x");
}

TEST_F(Engine, PasswordIsMaskedWithTheHostCharacter) {
  host_.bits |= pt::TXTBIT_USEPASSWORD;
  host_.password = u'#';
  make();
  type(u"pw1");
  auto* engine = static_cast<pt::PlainTextServices*>(services_);
  EXPECT_EQ(engine->shownText(), u"###");
  EXPECT_EQ(text(), u"pw1");  // the text itself stays
  host_.password = 0;
  services_->OnTxPropertyBitsChange(0, 0);
  EXPECT_EQ(engine->shownText(), u"***");  // never the clear text
}

TEST_F(Engine, WordWrapFollowsTheWidthAndTheScrollRangeTheLines) {
  make();
  services_->TxSetText(u"alpha beta gamma delta epsilon zeta eta theta");
  const auto lines = send(pt::EM_GETLINECOUNT);
  EXPECT_GT(lines, 2);
  // Every wrapped line starts at a word.
  for (int i = 1; i < lines; ++i) {
    const auto start = send(pt::EM_LINEINDEX, pt::WPARAM(i));
    EXPECT_EQ(text()[size_t(start) - 1], u' ') << "line " << i;
  }
  // The bar's range is the text's height: whole lines of the font's height.
  const int lineHeight = host_.range / int(lines);
  EXPECT_EQ(host_.range % int(lines), 0);
  EXPECT_GT(lineHeight, 12);
  pt::LONG width = 200, height = 0;
  EXPECT_EQ(services_->TxGetNaturalSize(pt::DVASPECT_CONTENT, host_.dc, nullptr, nullptr, pt::TXTNS_FITTOCONTENT,
                                        nullptr, &width, &height),
            S_OK);
  EXPECT_EQ(height, int(lines) * lineHeight);
  // Without word wrap one line.
  host_.bits = pt::TXTBIT_MULTILINE;
  services_->OnTxPropertyBitsChange(pt::TXTBIT_WORDWRAP, 0);
  EXPECT_EQ(send(pt::EM_GETLINECOUNT), 1);
}

TEST_F(Engine, ScrollingClampsAndMovesTheBar) {
  make();
  services_->TxSetText(u"1\r2\r3\r4\r5\r6");  // six lines in a client 48 high
  const int line = host_.range / 6, bottom = host_.range - 48;
  send(0x115, pt::SB_LINEDOWN);
  EXPECT_EQ(host_.scrollPos, line);
  send(0x115, pt::SB_THUMBPOSITION | (30 << 16));
  EXPECT_EQ(host_.scrollPos, 30);
  send(0x115, pt::SB_BOTTOM);
  EXPECT_EQ(host_.scrollPos, bottom);
  send(win::WM_MOUSEWHEEL, pt::WPARAM(120) << 16);  // three lines up
  EXPECT_EQ(host_.scrollPos, bottom - 3 * line);
  send(0x115, pt::SB_TOP);
  send(0x115, pt::SB_PAGEDOWN);
  EXPECT_EQ(host_.scrollPos, std::min(48, bottom));
  send(0x115, pt::SB_LINEUP);
  send(0x115, pt::SB_LINEUP);
  send(0x115, pt::SB_LINEUP);
  EXPECT_EQ(host_.scrollPos, 0);
}

TEST_F(Engine, MouseSelectsWithCaptureAndNotifiesSelection) {
  make();
  services_->TxSetText(u"abcdef");
  send(pt::EM_SETEVENTMASK, 0, pt::ENM_SELCHANGE);
  send(win::WM_LBUTTONDOWN, 0, 1 | (4 << 16));
  send(win::WM_MOUSEMOVE, 0, 500 | (4 << 16));
  send(win::WM_LBUTTONUP, 0, 500 | (4 << 16));
  EXPECT_EQ(selection(), (std::pair<int, int>{0, 6}));
  EXPECT_EQ(host_.captures, (std::vector<bool>{true, false}));
  EXPECT_EQ(host_.focusAsked, 1);
  EXPECT_EQ(host_.lastSelChange.cpMax, 6);
}

TEST(TextServicesModules, BothLibrariesExportTheFactory) {
  pt::registerTextServicesModules();
  for (const char* name : {"msftedit.dll", "riched20.dll"}) {
    auto module = platform::module::LoadLibrary(name);
    ASSERT_NE(module, nullptr) << name;
    EXPECT_EQ(platform::module::GetProcAddress(module, "CreateTextServices"),
              reinterpret_cast<void*>(&pt::CreateTextServices));
    platform::module::FreeLibrary(module);
  }
  IUnknown* out = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(pt::CreateTextServices(reinterpret_cast<IUnknown*>(8), nullptr, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
