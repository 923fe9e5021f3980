// The document window's requests to the messenger through the real pipe
// client, against the messenger's peer program (tools/pagrin_peer, written
// from the pipe's formats alone) in a process of its own: clicks injected on
// the toolbar, the requests as the peer reads them off the pipe, a second
// click refused while the first waits, and the answers' toasts read from the
// toast window's record and surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apps/docviewer/event_center/EventObserver.h"
#include "apps/docviewer/event_center/EventServiceCenter.h"
#include "apps/docviewer/ipc_client/HostRequest.h"
#include "apps/docviewer/ipc_client/PagrinIpcClient.h"
#include "apps/docviewer/log/ViewerLog.h"
#include "apps/docviewer/office_view/JsonHelpers.h"
#include "apps/docviewer/tests/DocumentWindowSkin.h"
#include "apps/docviewer/window/PagrinWnd.h"
#include "apps/docviewer/window/RectToastWnd.h"
#include "base/loop/MessageLoop.h"
#include "platform/window/Injection.h"
#include "platform/window/Monitors.h"
#include "platform/window/SurfaceReader.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowMessages.h"
#include "platform/window/WindowPainting.h"
#include "support/TextConv.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/ManualClock.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/testing/TestSkin.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace pagrin {
namespace {

namespace win = platform::window;
using vantel::testing::ChildProcess;

// Also the app id in the requests, since the window's hook fills that in from the channel name.
constexpr const char* kChannel = "app42";

// Text that does not parse becomes a null value, on which lookups give empty results, so callers
// need no separate error path.
Json::Value parse(const std::string& line) {
  auto value = docviewer::JsonParse(line);
  return value ? *value : Json::Value();
}

// The event center's deliveries, taken on the UI loop's thread and handed to
// the test's thread, where the window lives.
class Deliveries : public docviewer::PagrinEventBaseObserver {
 public:
  struct Event {
    int id = 0;
    // Empty when the event came without a payload, which is kept apart from an answer with empty
    // text.
    std::optional<std::string> answer;
  };
  void OnEvent(int eventId, docviewer::EventPayload* payload) override {
    std::lock_guard<std::mutex> lock(lock_);
    // The answer is copied because the event is read on another thread after this call has
    // returned.
    Event event{eventId, payload ? std::optional<std::string>(payload->answer) : std::nullopt};
    events_.push_back(std::move(event));
    arrived_.notify_all();
  }
  // The next delivery; none when nothing came within the guard (a fault:
  // every request here is answered).
  std::optional<Event> next() {
    std::unique_lock<std::mutex> lock(lock_);
    // The predicate covers a delivery that arrived before the wait began, which would otherwise be
    // missed.
    if (!arrived_.wait_for(lock, std::chrono::seconds(30), [this] { return !events_.empty(); })) return std::nullopt;
    Event event = std::move(events_.front());
    events_.erase(events_.begin());
    return event;
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<Event> events_;
};

// Joins a real window, a real pipe client and the peer process. The window lives on the test's
// thread and moves only when pump() runs; the event center delivers on uiThread_. A round trip is
// clickOn, nextRequest to read what the peer got, answer to make it reply, then deliver, which
// takes the event from deliveries_ and hands it to the window. Answers never reach the window by
// themselves, so a test decides exactly when it sees one.
class WindowWithMessenger : public UiLib::testing::ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    // A fixed monitor and 96 dpi keep the layout, and with it the click positions, the same on
    // every machine.
    win::setMonitorsForTesting({{win::RECT{0, 0, 1920, 1080}, win::RECT{0, 0, 1920, 1040}}});
    UiLib::testing::setTestDpi(96);
    ASSERT_EQ(testing::AddDocumentWindowSkin(skin_), "");
    ASSERT_EQ(skin_.install(), "");
    docviewer::InitLog(log_.path() + "/", "");

    peer_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/python3", PAGRIN_PEER_SCRIPT, "--settings", DOCVIEWER_IPC_SETTINGS, "--channel", kChannel});
    // The client may connect only once the peer listens, so its first line is awaited here.
    ASSERT_TRUE(parse(peer_->readLine().value_or("")).isMember("listening")) << peer_->output();

    center_.SetUiRunner(ui_.taskRunner());
    // The loop needs a thread of its own because the test's thread blocks while it waits for the
    // peer and for deliveries.
    uiThread_ = std::thread([this] { ui_.Run(); });
    client_ = std::make_unique<docviewer::PagrinIpcClient>(center_, clientClock_);
    center_.SetJsRunner(client_->SendRunner());
    docviewer::IpcClientHooks hooks;
    // Ending the process would take the whole test run with it, so the hook does nothing.
    hooks.endProcess = [](int) {};
    client_->SetHooks(std::move(hooks));
    for (int event : {PagrinWnd::kEventForward, PagrinWnd::kEventFavourite}) center_.AddObserver(&deliveries_, event);
    client_->Connect(kChannel);
    // Connecting sends a frame of its own. It is taken off here so that the first nextRequest() of
    // a test returns the first click's request.
    const Json::Value hello = nextFrame();
    ASSERT_EQ(hello["name"].asString(), "request_common_ipc") << peer_->output();

    docviewer::LaunchConfig config;
    config.launchScene = 2;
    config.cachePath = support::utf8ToUtf16(dir_.path());
    config.fileName = u"/docs/a.pdf";
    std::filesystem::create_directories(dir_.file("font"));
    PagrinWnd::Hooks windowHooks;
    windowHooks.channelName = [this] { return client_->GetChannelName(); };
    // The window knows nothing of the client: it passes name, task, data and event, and this hook
    // makes the request from them. The event number is what the answer is later delivered under.
    windowHooks.sendRequest = [this](const std::string& name, int task, const std::string& data, int event) {
      docviewer::PagrinHostIpcCommonApiRequest request;
      request.taskId = task;
      request.appId = client_->GetChannelName();
      request.reqData = data;
      request.jsapiName = name;
      client_->SendRequest(&request, event);
    };
    wnd_ = new PagrinWnd(windowHooks);
    wnd_->CreateFromConfig(config);
    pump();
    window_ = wnd_->GetHWND();
  }

  // Also runs when SetUp stopped at a failed assertion, so the client, the thread and the peer may
  // be absent and are checked first.
  void TearDown() override {
    // The close test has already destroyed its window by now.
    if (win::IsWindow(window_)) win::DestroyWindow(window_);
    pump();
    for (int event : {PagrinWnd::kEventForward, PagrinWnd::kEventFavourite})
      center_.RemoveObserver(&deliveries_, event);
    // The client is let go while the UI loop still runs; the loop is stopped and its thread joined
    // only afterwards. A std::thread destroyed while joinable would end the process.
    if (client_) client_->DetachChannel();
    client_.reset();
    ui_.Quit();
    if (uiThread_.joinable()) uiThread_.join();
    if (peer_) peer_->write("{\"op\": \"quit\"}\n");
    peer_.reset();
    docviewer::CloseLog();
    // An empty list takes back the monitor set in SetUp, so that later tests do not inherit it.
    win::setMonitorsForTesting({});
    ManagerTest::TearDown();
  }

  // The peer's next frame line, skipping its notes.
  Json::Value nextFrame() {
    for (;;) {
      auto line = peer_->readLine();
      // A null value stands for a peer that gave no further line; it has no members, so
      // nothingMoreSent() then returns false.
      if (!line) return Json::Value();
      Json::Value value = parse(*line);
      if (value.isMember("size") || value.isMember("closed") || value.isMember("sync")) return value;
    }
  }
  // A request the peer read, as "jsapiName|taskId|appId|reqData".
  std::string nextRequest() {
    // The frame's body is itself JSON text and is parsed a second time. Without a frame the result
    // is "|0||", which matches no expected request.
    const Json::Value frame = nextFrame();
    const Json::Value body = parse(frame["body"].asString());
    return body["jsapiName"].asString() + "|" + std::to_string(body["taskId"].asInt()) + "|" +
           body["appId"].asString() + "|" + body["reqData"].asString();
  }
  // True when the peer got no frame before this point.
  bool nothingMoreSent() {
    // The sync line comes back behind any frame the peer printed before it. If a frame was sent
    // after all, nextFrame() returns that one and the result is false.
    peer_->write("{\"op\": \"sync\"}\n");
    return nextFrame().isMember("sync");
  }
  // `password` is passed on only when given, to make an answer that the client cannot decrypt.
  void answer(int task, const std::string& text, const char* password = nullptr) {
    Json::Value command(Json::objectValue);
    command["op"] = "answer";
    command["task"] = task;
    command["text"] = text;
    if (password) command["password"] = password;
    peer_->write(docviewer::JsonToString(command) + "\n");
  }
  // Carries the next delivered answer to the window on its own thread.
  void deliver(int expectedEvent) {
    const auto event = deliveries_.next();
    ASSERT_TRUE(event) << "no answer delivered";
    ASSERT_EQ(event->id, expectedEvent);
    // The pointer refers to the local event, so it is valid only during this call; null means that
    // the event had no payload.
    wnd_->OnAnswer(event->id, event->answer ? &*event->answer : nullptr);
    pump();
  }

  void clickOn(const char16_t* name) { clickOn(wnd_->GetManager().FindControlByName(name)); }
  // Clicks the centre of the control, so a control at 10 to 30 across and 0 to 20 down is hit at
  // (20, 10). It must be visible.
  void clickOn(UiLib::CControlUI* control) {
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->IsVisible());
    const auto& r = control->GetPos();
    win::POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // Control positions are relative to the window, while injected input takes screen coordinates.
    win::ClientToScreen(window_, &p);
    // The queue is emptied after each step so that the window has handled the move before the
    // press, and the press before the release.
    win::injectMouseMove(p.x, p.y);
    pump();
    win::injectMouseButton(win::MouseButton::Left, true, p.x, p.y);
    pump();
    win::injectMouseButton(win::MouseButton::Left, false, p.x, p.y);
    pump();
  }

  // The toast over the window as another process sees it: the class in its
  // window record, and how many columns of its text row the white text
  // inks on the dark ground. Empty when there is none.
  struct ToastSeen {
    std::string className;
    int inkedColumns = 0;
  };
  // No value means no visible toast. A toast whose surface or content cannot be read still counts
  // as seen, with 0 inked columns, so the test fails on the ink and not on the toast's presence.
  std::optional<ToastSeen> toastSeen() {
    RectToastWnd* toast = RectToastWnd::CurrentFor(&wnd_->GetManager());
    if (!toast || !win::IsWindowVisible(toast->GetHWND())) return std::nullopt;
    const UiLib::HWND window = toast->GetHWND();
    ToastSeen seen;
    std::ifstream record(runtimeDir_.path() + "/windows/" + std::to_string(window) + ".info");
    for (std::string line; std::getline(record, line);)
      if (line.rfind("class=", 0) == 0) seen.className = line.substr(6);
    // Forces a fresh paint before the surface is read, so that the pixels belong to the current
    // text.
    win::InvalidateRect(window, nullptr, true);
    pump();
    const auto surface = win::readSurface(window);
    UiLib::CControlUI* content = toast->GetManager().FindControlByName(u"content");
    if (!surface || !content) return seen;
    const UiLib::RECT r = content->GetPos();
    // The content's rectangle is clipped to the surface, so no pixel outside it is read.
    for (int x = std::max(0, int(r.left)); x < std::min(int(surface->width), int(r.right)); ++x) {
      bool inked = false;
      for (int y = std::max(0, int(r.top)); y < std::min(int(surface->height), int(r.bottom)) && !inked; ++y) {
        const uint32_t pixel = surface->at(x, y);
        // A pixel is ink when red, green and blue are all above 0x80. The first such pixel settles
        // the column.
        inked = ((pixel >> 16) & 0xFF) > 0x80 && ((pixel >> 8) & 0xFF) > 0x80 && (pixel & 0xFF) > 0x80;
      }
      seen.inkedColumns += inked;
    }
    return seen;
  }
  void closeToast() {
    // The current toast is closed before the next case; otherwise a leftover one could pass for
    // the answer's toast.
    if (RectToastWnd* old = RectToastWnd::CurrentFor(&wnd_->GetManager())) old->Close(1);
    pump();
  }

  // The log's text as the independent reader reads it (the log is closed
  // first so that all of it is on disk).
  std::string logText() {
    // Call this last in a test, as the log stays closed afterwards.
    docviewer::CloseLog();
    std::string file;
    for (const auto& e : std::filesystem::directory_iterator(log_.path() + "/VantelPagrin"))
      if (e.path().extension() == ".hlog") file = e.path().string();
    const auto r = vantel::testing::runProcess({"/usr/bin/python3", HLOG_READER_SCRIPT, file});
    EXPECT_EQ(r.status, 0) << r.describe();
    return r.out;
  }

  // The members below are destroyed in reverse order: client_ is built from center_ and
  // clientClock_ and is therefore declared after them.
  UiLib::testing::TestSkin skin_;
  vantel::testing::TempDir dir_{"pagrin-wnd-peer-"};
  vantel::testing::TempDir log_{"pagrin-wnd-peer-log-"};
  // The heartbeat waits on a clock that never moves: the peer answers none.
  vantel::testing::ManualClock clientClock_;
  docviewer::EventServiceCenter center_;
  base::MessageLoop ui_;
  std::thread uiThread_;
  Deliveries deliveries_;
  std::unique_ptr<ChildProcess> peer_;
  std::unique_ptr<docviewer::PagrinIpcClient> client_;
  PagrinWnd* wnd_ = nullptr;
  UiLib::HWND window_ = 0;
};

TEST_F(WindowWithMessenger, FavouritesAndForwardAskTheMessengerAndToastOnlyItsSuccess) {
  struct Case {
    const char16_t* button;
    const char* request;
    // Also the event number under which the answer is delivered, so deliver() gets the same value.
    int task;
    const char* answer;
    bool toast;
  };
  // Only the exact text "success" gives a toast; "Success " with its capital and trailing space
  // does not. The last case also shows that the failed favourite before it freed the button, since
  // its click sends a request again.
  const Case cases[] = {
      {u"btn_fav", "addToFav|10001|app42|app42  add to fav", 10001, R"({"respData":"success"})", true},
      {u"btn_fav", "addToFav|10001|app42|app42  add to fav", 10001, R"({"respData":"failed"})", false},
      {u"btn_farward", "forwardToFriends|10000|app42|app42 forward to friend", 10000, R"({"respData":"success"})",
       true},
      {u"btn_farward", "forwardToFriends|10000|app42|app42 forward to friend", 10000, "not json", false},
      {u"btn_fav", "addToFav|10001|app42|app42  add to fav", 10001, R"({"respData":"Success "})", false},
  };
  // Each holds the width of the last toast of its kind, compared after the loop to tell the two
  // texts apart without reading them.
  int favouriteInk = 0, forwardInk = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    closeToast();
    clickOn(c.button);
    EXPECT_EQ(nextRequest(), c.request);
    // A second click while the messenger has not answered sends nothing.
    clickOn(c.button);
    EXPECT_TRUE(nothingMoreSent());
    // No toast may appear before the answer, neither for the request nor for the refused click.
    EXPECT_EQ(RectToastWnd::CurrentFor(&wnd_->GetManager()), nullptr);

    answer(c.task, c.answer);
    deliver(c.task);
    const auto seen = toastSeen();
    ASSERT_EQ(seen.has_value(), c.toast);
    // Cases without a toast have nothing more to check.
    if (!seen) continue;
    EXPECT_EQ(seen->className, "RectToastWnd");
    EXPECT_GT(seen->inkedColumns, 0);
    (c.task == 10001 ? favouriteInk : forwardInk) = seen->inkedColumns;
  }
  // "Added to Favorites" is the longer text of the two.
  EXPECT_GT(favouriteInk, forwardInk);

  const std::string log = logText();
  EXPECT_NE(log.find("task : 10001 , doing, return error"), std::string::npos) << log;
  EXPECT_NE(log.find("task : 10000 , doing, return error"), std::string::npos) << log;
  EXPECT_NE(log.find("app42  add to fav"), std::string::npos) << log;
}

TEST_F(WindowWithMessenger, AnAnswerThatDoesNotDecryptGivesNoToast) {
  clickOn(u"btn_fav");
  EXPECT_EQ(nextRequest(), "addToFav|10001|app42|app42  add to fav");
  // The peer encrypts with another password here. The event must still arrive, since the window
  // waits for it before it accepts another click.
  answer(10001, R"({"respData":"success"})", "not the channel");
  deliver(10001);
  EXPECT_FALSE(toastSeen());
  // Answered all the same: the next click asks again.
  clickOn(u"btn_fav");
  EXPECT_EQ(nextRequest(), "addToFav|10001|app42|app42  add to fav");
}

TEST_F(WindowWithMessenger, PinMinimiseAndTheCloseNotice) {
  // The button toggles: the first click sets the topmost style, and the second clears it and
  // leaves the tooltip at "Sticky on Top".
  clickOn(u"topMenubtn");
  EXPECT_TRUE(win::GetWindowLongPtrW(window_, win::GWL_EXSTYLE) & win::WS_EX_TOPMOST);
  clickOn(u"topMenubtn");
  EXPECT_FALSE(win::GetWindowLongPtrW(window_, win::GWL_EXSTYLE) & win::WS_EX_TOPMOST);
  EXPECT_EQ(std::u16string(wnd_->GetManager().FindControlByName(u"topMenubtn")->GetToolTip().GetData()),
            u"Sticky on Top");

  UiLib::CControlUI* minimise = wnd_->GetManager().FindControlByName(u"minbtn");
  // Renamed in capitals to show that the window finds the button's action without regard to case.
  minimise->SetName(u"MINBTN");
  clickOn(minimise);
  EXPECT_TRUE(win::IsIconic(window_));
  // Covers the pin clicks as well: none of the clicks so far may have sent the messenger anything.
  EXPECT_TRUE(nothingMoreSent());

  // Posted, not sent, so the window handles it inside pump(), as it would a real close.
  win::PostMessageW(window_, win::WM_CLOSE, 0, 0);
  pump();
  EXPECT_FALSE(win::IsWindow(window_));
  const std::string notice = nextRequest();
  // Cuts before the second "|", leaving the name and task 0. The next check compares the text from
  // the last "|" on, so the app id between them is not compared.
  EXPECT_EQ(notice.substr(0, notice.find('|', notice.find('|') + 1)), "notifyServerClientClose|0");
  EXPECT_EQ(notice.substr(notice.rfind('|')), "|client say close ...");
}

}  // namespace
}  // namespace pagrin
