/*
 * Passes a recording settings object to ApplyStartupSwitches and compares the whole list of calls
 * as text. A changed value, a different order, an extra call or the wrong setter therefore shows
 * up as a difference. The debug run must give the normal list with the inspector switch added at
 * its end.
 */
#include "apps/docviewer/webhost/StartupSwitches.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Records each call in slot terms, so a slot out of order shows as a wrong
// call name.
class RecordingSettings final : public orm::IOrmStartupSettings {
 public:
  std::string calls;
  orm::HRESULT QueryInterface(const orm::Guid&, void**) override { return orm::kNoInterface; }
  // The object lives on the test's stack, so the count is a constant and nothing is ever freed
  // through it.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  orm::HRESULT GetDispatchInfo(void*) override { return note("GetDispatchInfo"); }
  orm::HRESULT GetDispatchNames(void*, void*) override { return note("GetDispatchNames"); }
  orm::HRESULT Dispatch(int32_t, void*, void*) override { return note("Dispatch"); }
  orm::HRESULT GetSwitch(const char*, int32_t*) override { return note("GetSwitch"); }
  orm::HRESULT SetSwitch(const char* name, int32_t value) override {
    return note(std::string(name) + "=" + std::to_string(value));
  }
  // The "color:" mark keeps this apart from SetSwitch with the same number. The value is printed
  // unsigned: 0xFFFFFFFF reads 4294967295, not -1.
  orm::HRESULT SetSwitchColor(const char* name, uint32_t value) override {
    return note(std::string(name) + "=color:" + std::to_string(value));
  }

 private:
  // Answers success even for calls that are not expected, so the caller carries on and the full
  // list can be compared.
  orm::HRESULT note(const std::string& call) {
    calls += call + "\n";
    return orm::kOk;
  }
};

TEST(StartupSwitches, OneProcessOwnLoopNoWebSecurityOffInspectorOnlyForDebug) {
  const std::string common =
      "corvane-multi-threaded-message-loop=1\n"
      "corvane-external-message-pump=0\n"
      "corvane-background-color=color:4294967295\n"
      "corvane-single-process=1\n"
      "corvane-no-sandbox=1\n";
  RecordingSettings normal;
  docviewer::ApplyStartupSwitches(normal, false);
  EXPECT_EQ(normal.calls, common);
  RecordingSettings debug;
  docviewer::ApplyStartupSwitches(debug, true);
  EXPECT_EQ(debug.calls, common + "corvane-enable-inspector=1\n");
  EXPECT_EQ(debug.calls.find("web-security"), std::string::npos);
}

}  // namespace
