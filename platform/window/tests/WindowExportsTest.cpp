// The window stand-in is one shared library per process: it exports its entry
// points and nothing else (no runtime-folder code, no standard-library
// instantiations), as binutils' nm reads the file.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/testing/DefinedSymbols.h"

namespace {

// The names are compared as whole demangled strings, so each entry must match the demangler's
// spelling: type aliases appear resolved (unsigned int, unsigned long), defaulted template
// arguments are written out, and a function returning std::string carries [abi:cxx11]. Changing a
// parameter type means changing its entry. Long names are split into adjacent literals, which the
// compiler joins; a comma between two pieces would make two entries.
const std::set<std::string> kWindowSurface = {
    "platform::window::GetClientRect(unsigned int, platform::window::Rect*)",
    "platform::window::GetDesktopWindow()",
    "platform::window::GetWindowRect(unsigned int, platform::window::Rect*)",
    "platform::window::IsWindow(unsigned int)",
    "platform::window::moveWindow(unsigned int, int, int)",
    "platform::window::SurfaceSnapshot::at(unsigned int, unsigned int) const",
    "platform::window::blitToWindow(unsigned int, int, int, unsigned char const*, int, int, int)",
    "platform::window::createWindow(int, int, std::basic_string_view<char, std::char_traits<char> >, "
    "std::basic_string_view<char, std::char_traits<char> >)",
    "platform::window::destroyWindow(unsigned int)",
    "platform::window::presentToWindow(unsigned int, unsigned char const*, int, int, int)",
    "platform::window::presentToWindowWith(unsigned int, int, int, std::function<void (unsigned char*, unsigned "
    "long)> const&)",
    "platform::window::readSurface(unsigned int)",
    "platform::window::resizeWindow(unsigned int, int, int)",
    "platform::window::surfaceName[abi:cxx11](unsigned int)",
    // Window messages.
    "platform::window::PostMessage(unsigned int, unsigned int, unsigned long, long)",
    "platform::window::SendMessage(unsigned int, unsigned int, unsigned long, long)",
    "platform::window::sendCopyData(unsigned int, unsigned long, unsigned long, std::__cxx11::basic_string<char, "
    "std::char_traits<char>, std::allocator<char> > const&, long*)",
    "platform::window::setMessageLogSink(void (*)(char const*))",
    "platform::window::setWindowProc(unsigned int, std::function<long (unsigned int, platform::window::WindowMessage "
    "const&)>)",
    // Finding windows, the time-limited send, the stacking order.
    "platform::window::FindWindow(std::basic_string_view<char, std::char_traits<char> >, "
    "std::optional<std::basic_string_view<char, std::char_traits<char> > >)",
    "platform::window::sendCopyDataTimeout(unsigned int, unsigned long, unsigned long, "
    "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&, unsigned int, long*)",
    "platform::window::BringWindowToTop(unsigned int)",
    // Message boxes.
    "platform::window::MessageBoxW(unsigned int, char16_t const*, char16_t const*, unsigned int)",
    "platform::window::recordedMessageBoxes()",
    "platform::window::clearRecordedMessageBoxes()",
};

TEST(WindowExports, TheSharedLibraryExportsTheEntryPointsAndTheErrorTypeOnly) {
  // Being a set, this holds a name once however often it is listed, and count() below gives 0 or
  // 1.
  const std::set<std::string> exported = vantel::testing::exportedNames(PLATFORM_WINDOW_LIBRARY);
  for (const std::string& name : kWindowSurface) EXPECT_TRUE(exported.count(name)) << name << " is not exported";
  for (const std::string& name : exported) {
    // Searched anywhere in the name, because the symbols of a class can carry a prefix, as in
    // "typeinfo for platform::window::WindowError".
    const bool errorType = name.find("platform::window::WindowError") != std::string::npos;
    // The window calls beside the surface (classes, queues, geometry, input,
    // painting, injection): functions of the namespace, nothing else.
    const std::string function = name.substr(0, name.find('('));
    // The size comparison demands a parameter list: without a '(' the substr above returns the
    // whole name, both sizes are equal and a variable is turned down. The search for '<' looks
    // only before the parameters, so createWindow passes although its string_view parameters
    // contain one, while a template instantiation does not.
    const bool windowCall = name.rfind("platform::window::", 0) == 0 && function.size() < name.size() &&
                            function.find('<') == std::string::npos;
    EXPECT_TRUE(kWindowSurface.count(name) || errorType || windowCall) << name << " is exported";
  }
}

}  // namespace
