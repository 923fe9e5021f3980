// toolkit_demo: shows a skinned window built from markup in a skin package,
// drives it with injected input on a manual clock and renders it as a PNG.
//
//   toolkit_demo [--package=FILE] [--markup=PATH] [--theme=PATH] [--dpi=N]
//                [--inject=STEP;STEP... | --inject=@FILE] [--render=FILE]
//                [--desktop=FILE] [--hold] [--a11y-dump] [--work-area=L,T,R,B]
//                [--module-folder=NAME,DIR]
//
// Steps, in client pixels, the loop idled after each: move:X,Y down:X,Y
// up:X,Y rdown:X,Y rup:X,Y click:X,Y wheel:X,Y,DELTA key:VK text:STRING
// wait:MS render:FILE attr:NAME,ATTR,VALUE (an attribute set on the named
// control as markup would; an unknown name is a bad step) hide:NAME show:NAME
// (SetVisible on the named control) remove:NAME (the named control taken
// out of its container and destroyed) children: (one "child DEPTH visible=V
// rect=X,Y,W,H" line per window inside the demo window, depth first, in
// client pixels of the demo window) select:NAME,INDEX (SelectItem on the named
// list owner, a combo say, for indexes no input reaches) sendkey:VK,VK...
// (WM_KEYDOWN sent straight to the focus window, one after another, before the
// loop runs again: keys handled ahead of anything the first one posts, which
// queued input never is). --work-area gives the one monitor (the whole
// desktop) that work area. --module-folder loads the module NAME (a
// "modulename" of the markup, say) from DIR, and at the end prints "module
// NAME loaded=0|1": whether the dynamic loader still holds it. --desktop writes the visible windows as the desktop
// shows them (shadows included), cropped to them plus 8 pixels. --hold keeps the window up after the steps until a
// WM_CLOSE arrives (from any process). Standard output: "window id=ID size=WxH dpi=N", one
// "notify TYPE sender=NAME wparam=W lparam=L" per notification, "rendered
// FILE WxH", then "closed code=N" or "open". --a11y-dump asks the window for
// its accessibility client object once it shows, prints "a11y-event 0xE
// object=O child=C" for every win event during the steps and, after them,
// "a11y DEPTH role=R state=0xS name="N" value="V" rect=X,Y,W,H children=C" per
// node, depth first from the root (texts in UTF-8 with \, " and line feeds
// escaped). Key
// messages of the thread go to the window's accelerator translators before
// they are dispatched, as a message loop would pass them. The package and the
// steps file may be files of any kind (a pipe too): the package is read up to
// the 4 GiB a package can hold, and a file whose first bytes are no package
// header is no skin package at once; a steps file holds at most 1 MiB. A PNG
// replaces a file at its path only once it is whole. Loose arguments are
// refused as bad switches. Exit status 0; 1 when no control tree could be
// built (a file that is no skin package among them); 2 for a bad switch,
// step or file (a folder or a file that cannot be read); 3 when a PNG cannot
// be written. Every failure ends with one "toolkit_demo: ..." line on
// standard error that names the file and the reason (for a window that
// cannot be made: the markup, the package and the builder's last report).
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/cmdline/CommandLine.h"
#include "base/cmdline/ProgramUsage.h"
#include "platform/accessibility/ObjectLresult.h"
#include "platform/accessibility/WinEvents.h"
#include "platform/com/AccessibleInterfaces.h"
#include "platform/gdi/Gdi.h"
#include "platform/imaging/ImageCodecs.h"
#include "platform/module/Module.h"
#include "platform/resource/Resource.h"
#include "platform/window/DesktopCompositor.h"
#include "platform/window/Injection.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Monitors.h"
#include "platform/window/SurfaceReader.h"
#include "platform/window/Window.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "support/Clock.h"
#include "support/ReplacementFile.h"
#include "support/TextConv.h"
#include "support/WholeFile.h"
#include "tools/toolkit_demo/DemoWindow.h"
#include "ui/toolkit/builder/BuilderDiagnostics.h"
#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/controls/ListInterfaces.h"
#include "ui/toolkit/controls/TabListInterfaces.h"
#include "ui/toolkit/kit/ResLoaderVQZ.h"
#include "ui/toolkit/kit/startup/ToolkitStartup.h"
#include "ui/toolkit/manager/MessageRanges.h"
#include "ui/toolkit/package/PackageFile.h"

namespace {

namespace win = platform::window;

// The demo's time moves only by "wait" steps, so that runs repeat exactly.
class DemoClock : public support::Clock {
 public:
  int64_t nowUs() override { return now_; }
  bool waitUntil(std::condition_variable& cond, std::unique_lock<std::mutex>& lock, int64_t deadlineUs) override {
    if (now_ >= deadlineUs) return true;
    cond.wait(lock);
    return now_ >= deadlineUs;
  }
  void advance(int64_t us) { now_ += us; }

 private:
  std::atomic<int64_t> now_{0};
};

constexpr int kBadInput = 2;
constexpr int kCannotWrite = 3;
// A steps file holds at most this much: eight times what one argument can
// carry inline (128 KiB), and far more than any run takes, while /dev/zero
// or an endless pipe is refused as soon as it passes it.
constexpr size_t kMaxStepsFileBytes = 1 << 20;

std::optional<int> parseInt(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  for (size_t j = i; j < text.size(); ++j)
    if (text[j] < '0' || text[j] > '9') return std::nullopt;
  return std::stoi(text);
}

std::optional<std::vector<int>> parseNumbers(const std::string& text, size_t count) {
  std::vector<int> out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    auto n = parseInt(part);
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  if (out.size() != count) return std::nullopt;
  return out;
}

// What the window was to be made of, and the builder's last refusal: named
// in the one line that says the window could not be made.
std::string g_skinSource;
std::string g_lastBuilderLine;

void reportBuilderLine(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  g_lastBuilderLine = line;
}

[[noreturn]] void exitWithoutWindow(int code) {
  std::fprintf(stderr, "toolkit_demo: the window cannot be made from %s: %s\n", g_skinSource.c_str(),
               g_lastBuilderLine.empty() ? "no control tree was built" : g_lastBuilderLine.c_str());
  std::fflush(stdout);
  std::exit(code);
}

class Demo {
 public:
  Demo(toolkit_demo::DemoWindow& window, DemoClock& clock) : window_(window), clock_(clock) {}

  // The client area as an 8-bit RGB PNG; the exit status it calls for.
  int render(const std::string& file) {
    auto snapshot = win::readSurface(window_.GetHWND());
    if (!snapshot) {
      std::fprintf(stderr, "toolkit_demo: cannot write %s: the window's pixels cannot be read\n", file.c_str());
      return kCannotWrite;
    }
    platform::imaging::RgbImage image;
    image.width = int(snapshot->width);
    image.height = int(snapshot->height);
    image.rgb.reserve(size_t(image.width) * image.height * 3);
    for (uint32_t y = 0; y < snapshot->height; ++y)
      for (uint32_t x = 0; x < snapshot->width; ++x) {
        const uint32_t p = snapshot->at(x, y);
        image.rgb.push_back(uint8_t(p >> 16));
        image.rgb.push_back(uint8_t(p >> 8));
        image.rgb.push_back(uint8_t(p));
      }
    return write(file, image);
  }

  // The desktop around the visible windows as an 8-bit RGB PNG.
  int renderDesktop(const std::string& file) {
    win::DesktopPicture desktop = win::composeDesktop(window_.GetHWND(), kDesktopMargin);
    if (desktop.width <= 0 || desktop.height <= 0) {
      std::fprintf(stderr, "toolkit_demo: cannot write %s: no window shows on the desktop\n", file.c_str());
      return kCannotWrite;
    }
    platform::imaging::RgbImage image;
    image.width = desktop.width;
    image.height = desktop.height;
    image.rgb = std::move(desktop.rgb);
    return write(file, image);
  }

  // One step; the exit status it calls for (0 to go on).
  int step(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return kBadInput;
    const std::string verb = text.substr(0, colon), argument = text.substr(colon + 1);
    if (verb == "render") return argument.empty() ? kBadInput : render(argument);
    if (verb == "attr") return setAttribute(argument);
    if (verb == "remove") {
      UiLib::CControlUI* control =
          window_.GetHWND() ? window_.GetManager().FindControlByName(support::utf8ToUtf16(argument).c_str()) : nullptr;
      auto* parent = control && control->GetParent()
                         ? static_cast<UiLib::IContainerUI*>(control->GetParent()->GetInterface(u"IContainer"))
                         : nullptr;
      if (!parent) return kBadInput;
      parent->Remove(control);
      idle();
      return 0;
    }
    if (verb == "hide" || verb == "show") {
      UiLib::CControlUI* control =
          window_.GetHWND() ? window_.GetManager().FindControlByName(support::utf8ToUtf16(argument).c_str()) : nullptr;
      if (!control) return kBadInput;
      control->SetVisible(verb == "show");
      idle();
      return 0;
    }
    if (verb == "text") {
      for (char16_t c : support::utf8ToUtf16(argument)) win::injectChar(c);
      idle();
      return 0;
    }
    if (verb == "select") return select(argument);
    if (verb == "children") {
      if (window_.GetHWND()) printChildren(window_.GetHWND(), 1);
      return 0;
    }
    if (verb == "key" || verb == "sendkey") {
      if (!injectKeys(verb == "key", argument)) return kBadInput;
      idle();
      return 0;
    }
    if (verb == "wait") {
      auto n = parseInt(argument);
      if (!n || *n < 0) return kBadInput;
      clock_.advance(int64_t{*n} * 1000);
      idle();
      return 0;
    }
    const bool wheel = verb == "wheel";
    auto numbers = parseNumbers(argument, wheel ? 3 : 2);
    if (!numbers) return kBadInput;
    if (!window_.GetHWND()) return 0;  // closed: later input reaches nothing
    UiLib::POINT p{(*numbers)[0], (*numbers)[1]};
    win::ClientToScreen(window_.GetHWND(), &p);
    if (verb == "move") {
      win::injectMouseMove(p.x, p.y);
    } else if (verb == "down" || verb == "up" || verb == "rdown" || verb == "rup") {
      win::injectMouseMove(p.x, p.y);
      idle();
      const bool right = verb[0] == 'r';
      win::injectMouseButton(right ? win::MouseButton::Right : win::MouseButton::Left,
                             verb == "down" || verb == "rdown", p.x, p.y);
    } else if (verb == "click") {
      win::injectMouseMove(p.x, p.y);
      idle();
      win::injectMouseButton(win::MouseButton::Left, true, p.x, p.y);
      idle();
      win::injectMouseButton(win::MouseButton::Left, false, p.x, p.y);
    } else if (wheel) {
      win::injectMouseWheel((*numbers)[2], p.x, p.y);
    } else {
      return kBadInput;
    }
    idle();
    return 0;
  }

  static void idle() { win::pumpUntilIdle(); }

  // "key": pressed and released through the input queue. "sendkey": the
  // comma-separated keys' WM_KEYDOWN sent to the focus window in a row.
  static bool injectKeys(bool queued, const std::string& argument) {
    std::vector<int> keys;
    std::stringstream in(argument);
    std::string part;
    while (std::getline(in, part, ',')) {
      auto n = parseInt(part);
      if (!n || *n < 0 || *n > 0xFF) return false;
      keys.push_back(*n);
    }
    if (keys.empty() || (queued && keys.size() != 1)) return false;
    for (int vk : keys) {
      if (queued) {
        win::injectKey(vk, true);
        win::injectKey(vk, false);
      } else if (const UiLib::HWND focus = win::GetFocus()) {
        win::SendMessageW(focus, win::WM_KEYDOWN, win::WPARAM(vk), 1);
      }
    }
    return true;
  }

  void printChildren(UiLib::HWND parent, int depth) {
    for (UiLib::HWND child = win::GetWindow(parent, win::GW_CHILD); child;
         child = win::GetWindow(child, win::GW_HWNDNEXT)) {
      UiLib::RECT r{};
      win::GetWindowRect(child, &r);
      UiLib::POINT origin{0, 0};
      win::ClientToScreen(window_.GetHWND(), &origin);
      std::printf("child %d visible=%d rect=%d,%d,%d,%d\n", depth, win::IsWindowVisible(child) ? 1 : 0,
                  r.left - origin.x, r.top - origin.y, r.right - r.left, r.bottom - r.top);
      printChildren(child, depth + 1);
    }
    std::fflush(stdout);
  }

  // "NAME,INDEX": SelectItem on the named list owner: a list, a combo or a
  // tab strip, whose owner interfaces share a name but not a type.
  int select(const std::string& argument) {
    const size_t comma = argument.find(',');
    if (comma == std::string::npos || comma == 0) return kBadInput;
    auto index = parseInt(argument.substr(comma + 1));
    if (!index) return kBadInput;
    UiLib::CControlUI* control =
        window_.GetHWND()
            ? window_.GetManager().FindControlByName(support::utf8ToUtf16(argument.substr(0, comma)).c_str())
            : nullptr;
    if (auto* owner = UiLib::AsListOwner(control))
      owner->SelectItem(*index);
    else if (auto* strip = UiLib::AsTabListOwner(control))
      strip->SelectItem(*index);
    else
      return kBadInput;
    idle();
    return 0;
  }

  // "NAME,ATTR,VALUE": the attribute set on the named control as markup
  // would set it; the value is the rest and may hold commas.
  int setAttribute(const std::string& argument) {
    const size_t first = argument.find(',');
    const size_t second = first == std::string::npos ? first : argument.find(',', first + 1);
    if (second == std::string::npos || first == 0 || second == first + 1) return kBadInput;
    const std::u16string name = support::utf8ToUtf16(argument.substr(0, first));
    const std::u16string attribute = support::utf8ToUtf16(argument.substr(first + 1, second - first - 1));
    const std::u16string value = support::utf8ToUtf16(argument.substr(second + 1));
    UiLib::CControlUI* control = window_.GetManager().FindControlByName(name.c_str());
    if (!control) return kBadInput;
    control->SetAttribute(attribute.c_str(), value.c_str());
    control->RequestParentLayout();
    control->Invalidate();
    idle();
    return 0;
  }

 private:
  static constexpr int kDesktopMargin = 8;

  static int write(const std::string& file, const platform::imaging::RgbImage& image) {
    std::vector<unsigned char> png;
    if (!platform::imaging::encodePng(image, png)) {
      std::fprintf(stderr, "toolkit_demo: cannot write %s: the picture cannot be encoded\n", file.c_str());
      return kCannotWrite;
    }
    // A failed write (a full disk, a file size limit) leaves the picture
    // that was there before.
    std::string problem;
    if (!support::replaceFileContent(file, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()),
                                     problem)) {
      std::fprintf(stderr, "toolkit_demo: cannot write %s: %s\n", file.c_str(), problem.c_str());
      return kCannotWrite;
    }
    std::printf("rendered %s %dx%d\n", file.c_str(), image.width, image.height);
    std::fflush(stdout);
    return 0;
  }

  toolkit_demo::DemoWindow& window_;
  DemoClock& clock_;
};

namespace com = platform::com;

std::string escaped(const com::BSTR text) {
  std::string out;
  for (char c : support::utf16ToUtf8(text ? std::u16string(text, com::SysStringLen(text)) : std::u16string())) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// The window's client object, as a client gets it through WM_GETOBJECT.
com::IAccessible* clientObject(UiLib::HWND window) {
  const win::LRESULT result = win::SendMessageW(window, win::WM_GETOBJECT, 0, win::LPARAM(com::OBJID_CLIENT));
  com::IAccessible* object = nullptr;
  platform::accessibility::ObjectFromLresult(result, com::IID_IAccessible, 0, reinterpret_cast<void**>(&object));
  return object;
}

// The client's root, given up on every way out of the program (a bad step
// returns at once), its events no longer printed from then on.
struct ReleaseClientObject {
  void operator()(com::IAccessible* root) const {
    platform::accessibility::setWinEventListener(nullptr);
    root->Release();
  }
};
using ClientObject = std::unique_ptr<com::IAccessible, ReleaseClientObject>;

// One line per node, depth first.
void dumpNode(com::IAccessible* node, int depth) {
  const com::VARIANT self = com::MakeI4(com::CHILDID_SELF);
  com::VARIANT role, state;
  node->get_accRole(self, &role);
  node->get_accState(self, &state);
  com::BSTR name = nullptr, value = nullptr;
  node->get_accName(self, &name);
  node->get_accValue(self, &value);
  com::LONG x = 0, y = 0, w = 0, h = 0, count = 0;
  node->accLocation(&x, &y, &w, &h, self);
  node->get_accChildCount(&count);
  std::printf("a11y %d role=%d state=0x%X name=\"%s\" value=\"%s\" rect=%d,%d,%d,%d children=%d\n", depth,
              role.vt == com::VT_I4 ? int(role.lVal) : 0, state.vt == com::VT_I4 ? unsigned(state.lVal) : 0u,
              escaped(name).c_str(), escaped(value).c_str(), int(x), int(y), int(w), int(h), int(count));
  com::SysFreeString(name);
  com::SysFreeString(value);
  for (com::LONG i = 1; i <= count; ++i) {
    com::IDispatch* child = nullptr;
    if (node->get_accChild(com::MakeI4(i), &child) != com::S_OK || !child) continue;
    com::IAccessible* childNode = nullptr;
    child->QueryInterface(com::IID_IAccessible, reinterpret_cast<void**>(&childNode));
    child->Release();
    if (!childNode) continue;
    dumpNode(childNode, depth + 1);
    childNode->Release();
  }
}

// The steps of --inject; nothing, with `problem` set, when a steps file
// cannot be read.
std::optional<std::vector<std::string>> readSteps(const std::string& value, std::string& problem) {
  std::vector<std::string> steps;
  if (!value.empty() && value[0] == '@') {
    auto text = support::readWholeFile(value.substr(1), kMaxStepsFileBytes, problem);
    if (!text) return std::nullopt;
    std::stringstream in(*text);
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) steps.push_back(line);
    return steps;
  }
  std::stringstream in(value);
  std::string step;
  while (std::getline(in, step, ';'))
    if (!step.empty()) steps.push_back(step);
  return steps;
}

// The status of a skin that builds no window, as it always was.
int notASkinPackage(const std::string& path) {
  std::fprintf(stderr, "toolkit_demo: %s is not a skin package (its header or tables do not read)\n", path.c_str());
  return 1;
}

// The window whose accelerator translators see the thread's key messages.
toolkit_demo::DemoWindow* g_acceleratorWindow = nullptr;

// A key message taken from the queue goes to the translators first; one
// they consume is dispatched as WM_NULL, so nobody else sees it.
win::LRESULT offerToAccelerators(int code, win::WPARAM wParam, win::LPARAM lParam) {
  auto* message = reinterpret_cast<win::MSG*>(lParam);
  if (code >= 0 && wParam == win::PM_REMOVE && message && UiLib::messages::isKey(message->message) &&
      g_acceleratorWindow && g_acceleratorWindow->GetHWND() &&
      g_acceleratorWindow->GetManager().TranslateAccelerator(message))
    message->message = win::WM_NULL;
  return win::CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  const base::ProgramUsage usage(
      "toolkit_demo",
      "usage: toolkit_demo [--package=FILE] [--markup=PATH] [--theme=PATH] [--dpi=N]\n"
      "                    [--inject=STEP;STEP... | --inject=@FILE] [--render=FILE]\n"
      "                    [--desktop=FILE] [--hold] [--a11y-dump] [--work-area=L,T,R,B]\n"
      "                    [--module-folder=NAME,DIR]\n"
      "Shows a skinned window built from markup in a skin package, drives it with the injected steps\n"
      "on a manual clock and renders it as a PNG. Steps: move:X,Y down:X,Y up:X,Y rdown:X,Y rup:X,Y\n"
      "click:X,Y wheel:X,Y,DELTA key:VK sendkey:VK,... text:STRING wait:MS render:FILE\n"
      "attr:NAME,ATTR,VALUE hide:NAME show:NAME remove:NAME select:NAME,INDEX children:\n"
      "The package and a steps file may be of any kind (a pipe too): the package is read up to 4 GiB,\n"
      "and one whose first bytes are no package header ends the reading at once; a steps file holds\n"
      "at most 1 MiB. A PNG replaces a file only once it is whole. Loose arguments are refused.\n"
      "Exit 0; 1 when no control tree could be built (a file that is no skin package); 2 for a bad\n"
      "switch, argument, step or file (a folder, a file that cannot be read); 3 when a PNG cannot be\n"
      "written.\n");
  if (base::ProgramUsage::asksForHelp(argc, argv)) return usage.help();
  const base::CommandLine line(argc, argv);
  if (const int status =
          usage.refuseUnknownSwitches(line, {"package", "markup", "theme", "dpi", "inject", "render", "desktop", "hold",
                                             "a11y-dump", "work-area", "module-folder"}))
    return status;
  if (!line.GetArgs().empty())
    return usage.refuse(line.GetArgs().front(), "no loose arguments are taken: every setting is a switch", kBadInput);
  int dpi = 96;
  if (line.HasSwitch("dpi")) {
    auto value = parseInt(line.GetSwitchValue("dpi"));
    if (!value || *value < 48 || *value > 480)
      return usage.refuse(usage.spelled(line, "dpi"), "dots per inch must be 48 to 480", kBadInput);
    dpi = *value;
  }
  if (line.HasSwitch("work-area")) {
    auto work = parseNumbers(line.GetSwitchValue("work-area"), 4);
    if (!work || (*work)[0] >= (*work)[2] || (*work)[1] >= (*work)[3])
      return usage.refuse(usage.spelled(line, "work-area"),
                          "the work area is LEFT,TOP,RIGHT,BOTTOM, left of right and top above bottom", kBadInput);
    win::setMonitorsForTesting({win::MonitorSpec{win::RECT{0, 0, win::kDesktopWidth, win::kDesktopHeight},
                                                 win::RECT{(*work)[0], (*work)[1], (*work)[2], (*work)[3]}}});
  }
  // Modules the markup names, loaded from a folder of the caller's.
  std::vector<std::pair<std::string, std::string>> moduleFolders;
  if (line.HasSwitch("module-folder")) {
    const std::string value = line.GetSwitchValue("module-folder");
    const size_t comma = value.find(',');
    if (comma == std::string::npos || comma == 0 || comma + 1 == value.size())
      return usage.refuse(usage.spelled(line, "module-folder"), "a module name and a folder are needed: NAME,DIR",
                          kBadInput);
    moduleFolders.emplace_back(value.substr(0, comma), value.substr(comma + 1));
    platform::module::redirectModuleForTesting(moduleFolders.back().first, moduleFolders.back().second);
  }
  std::vector<std::string> steps;
  if (line.HasSwitch("inject")) {
    std::string problem;
    auto read = readSteps(line.GetSwitchValue("inject"), problem);
    if (!read)
      return usage.refuse(usage.spelled(line, "inject"),
                          "cannot read the steps from " + line.GetSwitchValue("inject").substr(1) + ": " + problem,
                          kBadInput);
    steps = *read;
  }

  // The skin: the program's own package, or the bytes of --package in a
  // module of their own.
  platform::resource::HMODULE module = nullptr;
  if (line.HasSwitch("package")) {
    std::string bytes, problem;
    switch (zp::ReadPackageFile(line.GetSwitchValue("package"), bytes, problem)) {
      case zp::PackageFileRead::kUnreadable:
        return usage.refuse(usage.spelled(line, "package"),
                            "cannot read the package " + line.GetSwitchValue("package") + ": " + problem, kBadInput);
      case zp::PackageFileRead::kNotAPackage: return notASkinPackage(line.GetSwitchValue("package"));
      case zp::PackageFileRead::kRead: break;
    }
    platform::module::registerBuiltinModule("demoskin.dll", {});
    module = platform::module::LoadLibrary("demoskin.dll");
    namespace pr = platform::resource;
    if (!module || !pr::addResource(module, u"VQZ", pr::MAKEINTRESOURCEW(Plenko::ResLoaderVQZ::kResourceId),
                                    pr::LANG_NEUTRAL, bytes)) {
      std::fprintf(stderr, "toolkit_demo: cannot hold the package %s: the resource module refused it\n",
                   line.GetSwitchValue("package").c_str());
      return kBadInput;
    }
  }
  Plenko::ResLoaderVQZ loader(module);
  if (module && !loader.HasPackage()) return notASkinPackage(line.GetSwitchValue("package"));
  DemoClock clock;
  win::setClock(&clock);
  platform::gdi::setScreenDpi(dpi, dpi);
  UiLib::ToolkitStartup startup;
  startup.loader = &loader;
  const std::u16string theme = support::utf8ToUtf16(
      line.HasSwitch("theme") ? line.GetSwitchValue("theme") : "Plenko\\theme\\default\\theme_default.xml");
  startup.defaultTheme = theme.c_str();
  UiLib::StartToolkit(startup);

  const std::string markup = line.HasSwitch("markup") ? line.GetSwitchValue("markup") : "Plenko\\demo\\main.xml";
  g_skinSource = markup + " in " + (line.HasSwitch("package") ? line.GetSwitchValue("package") : "the built-in skin");
  UiLib::SetBuilderDiagnosticSink(reportBuilderLine);
  UiLib::WindowImplBase::SetExitHook(exitWithoutWindow);
  toolkit_demo::DemoWindow window(support::utf8ToUtf16(markup));
  if (!window.Create(0, u"toolkit_demo", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 0, 400, 300)) exitWithoutWindow(1);
  g_acceleratorWindow = &window;
  const win::HHOOK acceleratorHook = win::SetWindowsHookExW(win::WH_GETMESSAGE, offerToAccelerators, nullptr, 0);
  Demo demo(window, clock);
  Demo::idle();
  UiLib::RECT client{};
  win::GetClientRect(window.GetHWND(), &client);
  std::printf("window id=%u size=%dx%d dpi=%d\n", unsigned(window.GetHWND()), client.right - client.left,
              client.bottom - client.top, dpi);
  std::fflush(stdout);
  // The client's root, asked for once the window shows, so that events flow.
  ClientObject a11yRoot(line.HasSwitch("a11y-dump") ? clientObject(window.GetHWND()) : nullptr);
  if (a11yRoot)
    platform::accessibility::setWinEventListener([](const platform::accessibility::WinEvent& e) {
      std::printf("a11y-event 0x%X object=%d child=%d\n", unsigned(e.event), int(e.objectId), int(e.childId));
      std::fflush(stdout);
    });
  for (const std::string& step : steps) {
    if (const int status = demo.step(step)) {
      // A picture that cannot be written was named with its reason as it failed.
      if (status == kBadInput) std::fprintf(stderr, "toolkit_demo: bad step \"%s\"\n", step.c_str());
      return status;
    }
  }
  if (a11yRoot) {
    platform::accessibility::setWinEventListener(nullptr);
    if (!window.closed()) dumpNode(a11yRoot.get(), 0);
    a11yRoot.reset();
    std::fflush(stdout);
  }
  // A picture that cannot be written is named with its reason as it fails.
  if (line.HasSwitch("render") && !window.closed()) {
    if (const int status = demo.render(line.GetSwitchValue("render"))) return status;
  }
  if (line.HasSwitch("desktop") && !window.closed()) {
    if (const int status = demo.renderDesktop(line.GetSwitchValue("desktop"))) return status;
  }
  // --hold: stay up until a WM_CLOSE comes, from this process or another.
  if (line.HasSwitch("hold")) {
    win::MSG message{};
    while (!window.closed() && win::GetMessageW(&message, 0, 0, 0) > 0) {
      win::TranslateMessage(&message);
      win::DispatchMessageW(&message);
    }
  }
  for (const auto& [name, folder] : moduleFolders) {
    const std::string path = folder + "/" + platform::module::libraryFileName(name);
    void* held = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    std::printf("module %s loaded=%d\n", name.c_str(), held ? 1 : 0);
    if (held) ::dlclose(held);
  }
  if (window.closed())
    std::printf("closed code=%llu\n", static_cast<unsigned long long>(window.closeCode()));
  else
    std::printf("open\n");
  std::fflush(stdout);
  if (acceleratorHook) win::UnhookWindowsHookEx(acceleratorHook);
  g_acceleratorWindow = nullptr;
  win::setClock(nullptr);
  UiLib::StopToolkit();
  return 0;
}
