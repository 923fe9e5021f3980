// The web browser control through toolkit_demo, its browser the fake loaded
// through "modulename" from the folder beside the tests; the fake's records come on standard
// output with the demo's notifications.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

struct BrowserDemo {
  vantel::testing::TempDir dir{"toolkit-web-"};
  std::string package;

  void pack(const std::string& browserAttributes) {
    std::ofstream(dir.file("w.xml")) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                     << "<Window size=\"300,200\"><VerticalLayout><WebBrowser name=\"web\" "
                                        "modulename=\"fake_webbrowser.dll\" "
                                     << browserAttributes << "/></VerticalLayout></Window>";
    package = dir.file("w.vqz");
    const auto packed = vantel::testing::runProcess(
        {"/usr/bin/python3", ZP_PACK, "pack", package, "stored:e2e\\w.xml=" + dir.file("w.xml")});
    ASSERT_EQ(packed.status, 0) << packed.describe();
  }
  vantel::testing::ProcessResult run(const std::string& steps) {
    vantel::testing::ProcessOptions options;
    options.env = {"FAKE_WEBBROWSER_ECHO=1", "FAKE_WEBBROWSER_PROBE=1"};
    const std::string fake = FAKE_WEBBROWSER;
    return vantel::testing::runProcess(
        {TOOLKIT_DEMO, "--package=" + package, "--markup=Plenko\\e2e\\w.xml",
         "--module-folder=fake_webbrowser.dll," + fake.substr(0, fake.rfind('/')), "--inject=" + steps},
        options);
  }
};

bool printed(const vantel::testing::ProcessResult& run, const std::string& line) {
  return run.out.find(line + "\n") != std::string::npos;
}

TEST(ToolkitWebBrowser, AnEmptyHomePageNavigatesNothing) {
  BrowserDemo demo;
  demo.pack("autonavi=\"true\" homepage=\"\"");
  const auto run = demo.run("wait:0");
  ASSERT_EQ(run.status, 0) << run.describe();
  EXPECT_TRUE(printed(run, "notify showactivex sender=web wparam=0 lparam=0")) << run.out;
  EXPECT_TRUE(printed(run, "webbrowser Advise")) << run.out;
  EXPECT_EQ(run.out.find("webbrowser Navigate2"), std::string::npos) << run.out;
}

TEST(ToolkitWebBrowser, TheHomePageLoadsAndItsScriptErrorShowsNoDialog) {
  BrowserDemo demo;
  demo.pack("autonavi=\"true\" homepage=\"https://fake.page/scripterror\"");
  const auto run = demo.run("key:65");
  ASSERT_EQ(run.status, 0) << run.describe();
  EXPECT_TRUE(printed(run, "webbrowser Navigate2(https://fake.page/scripterror)")) << run.out;
  // The navigation completes once the control listens; the new document
  // gets the control's UI handler, which answers the script error handled.
  EXPECT_TRUE(printed(run, "webbrowser Invoke(252)=0x00000000")) << run.out;
  EXPECT_TRUE(printed(run, "webbrowser SetUIHandler(handler)")) << run.out;
  EXPECT_TRUE(printed(run, "webbrowser Exec(showscripterror)=0x00000000 out=bool:-1")) << run.out;
  EXPECT_EQ(run.out.find("webbrowser dialog"), std::string::npos) << run.out;
  // The sink the browser holds is the delegate: no IUnknown, and an event
  // call naming an interface is refused.
  EXPECT_TRUE(printed(run, "webbrowser QueryInterface(IUnknown)=0x80004002")) << run.out;
  EXPECT_TRUE(printed(run, "webbrowser Invoke(252,iid)=0x80070057")) << run.out;
  // A key with the focus in the window goes to the browser first.
  EXPECT_TRUE(printed(run, "webbrowser TranslateAccelerator(0x100)")) << run.out;
}

}  // namespace
