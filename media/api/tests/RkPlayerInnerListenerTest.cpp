// The player's download-proxy inner listener on the recording stand-ins: the
// test plays the outside library's part, calling the listener the player
// installed from threads of its own. Each report reaches the host as its SDK
// info with its message parameters and the plug-ins as their event; the three
// position questions answer from the API thread, or, when that thread is
// busy, what they answered last once the manual clock passed 50 ms; nothing
// reaches a player whose destruction began.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <initializer_list>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "media/api/IRkMap.h"
#include "media/api/IRkPlayer.h"
#include "media/api/IRkPlayerDownloadProxyInnerListener.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkPlayerPartCreators.h"
#include "media/api/testing/DownloadReportTexts.h"
#include "media/api/testing/RecordingHostListeners.h"
#include "media/api/testing/RecordingPlayerParts.h"
#include "support/testing/AsyncCall.h"
#include "support/testing/ManualClock.h"

namespace {

using rk_lorvex::testing::DescribingHost;
using rk_lorvex::testing::EventMapPlugin;
using rk_lorvex::testing::mapName;
using rk_lorvex::testing::narrowText;
using rk_lorvex::testing::PlayerBench;
using rk_lorvex::testing::PlayerTestAccess;
using rk_lorvex::testing::RecordingHostListeners;
using vantel::testing::ManualClock;
using Texts = std::vector<std::string>;
using Inner = IRkPlayerDownloadProxyInnerListener;

constexpr int64_t kWaitUs = 50'000;

// A map with one text entry, named so that the test knows it again.
IRkMap* namedMap(const char16_t* name) {
  IRkMap* map = RkGetUtilsFactory()->CreateMap();
  map->SetString(u"name", name);
  return map;
}

// A plug-in event of the download reports with its entries.
std::string describeEvent(const EventMapPlugin::Event& event) {
  std::string text = std::to_string(event.id);
  IRkMap* map = event.map;
  if (!map) return text + " no map";
  const auto textOf = [map](const char16_t* key) {
    const char16_t* value = nullptr;
    return map->GetString(key, &value) == 0 ? narrowText(value) : std::string("missing");
  };
  switch (event.id) {
    case 200: {
      int32_t speed = 0;
      IRkRoot* extra = nullptr;
      const bool hasSpeed = map->GetInt32(u"RkEventInfoKeySpeed", &speed) == 0;
      const bool hasExtra = map->GetInterface(u"RkEventInfoKeyExtraInfo", &extra) == 0;
      text += " speed=" + (hasSpeed ? std::to_string(speed) : "missing");
      // A null object is kept under its key but reads as no object.
      text += " extra=" + (hasExtra ? mapName(dynamic_cast<IRkMap*>(extra)) : "none");
      if (extra) extra->Release();
      return text + " count=" + std::to_string(map->GetCount());
    }
    case 201:
      return text + " url=" + textOf(u"RkEventInfoKeyCdnUrl") + " ip=" + textOf(u"RkEventInfoKeyCdnIp") +
             " uip=" + textOf(u"RkEventInfoKeyCdnUip") + " count=" + std::to_string(map->GetCount());
    case 202:
      return text + " protocol=" + textOf(u"RkEventInfoKeyProtocol") +
             " version=" + textOf(u"RkEventInfoKeyProtocolVer") + " count=" + std::to_string(map->GetCount());
    default: return text;
  }
}

// The players made while it lives wait on `clock`.
struct WaitClockScope {
  explicit WaitClockScope(support::Clock& clock) { rk_lorvex::rkSetPlayerWaitClock(&clock); }
  ~WaitClockScope() { rk_lorvex::rkSetPlayerWaitClock(nullptr); }
  WaitClockScope(const WaitClockScope&) = delete;
  WaitClockScope& operator=(const WaitClockScope&) = delete;
};

// One player on the stand-ins, a manual clock for its waits, a recording host
// that describes each info's parameters inside the callback, and a plug-in.
struct InnerRig {
  ManualClock clock;
  WaitClockScope clockScope{clock};
  PlayerBench bench;
  EventMapPlugin plugin;
  DescribingHost describing;
  RecordingHostListeners& host = describing.host;
  IRkPlayer* player = nullptr;
  Inner* inner = nullptr;

  InnerRig() {
    player = bench.create();
    inner = bench.proxyShared->innerListener.load();
    PlayerTestAccess::plugins(player).AddPlugin(&plugin);
    player->SetPlayerListener(&host);
    player->SetMediaAssetExpiredListener(&host);
    settle();
    bench.journal().clear();
  }
  ~InnerRig() {
    if (player) {
      // A question returns as its task sets the answer, a moment before the
      // task gives its reference back.
      settle();
      EXPECT_EQ(player->Release(), 0);
    }
  }
  InnerRig(const InnerRig&) = delete;
  InnerRig& operator=(const InnerRig&) = delete;

  // Every API task queued so far has run.
  void settle() { player->GetPlayerDownloadProxy(); }
  // Calls the listener from a thread of the "library" and waits for it.
  void fromLibrary(const std::function<void(Inner&)>& call) {
    std::thread([&] { call(*inner); }).join();
  }
  // The host's callbacks so far: a last report (status 424242) marks the
  // end, since the host hears the reports in the order they were made.
  Texts hostTextsBeforeSentinel() {
    const std::string sentinel = "OnInfo(1004,424242,0,null)";
    fromLibrary([](Inner& listener) { listener.OnDownloadStatusUpdate(424242); });
    for (size_t count = 1; host.waitFor(count); ++count) {
      Texts texts = host.texts();
      if (!texts.empty() && texts.back() == sentinel) {
        // The sentinel's own callback (its parameters read) has returned too.
        while (host.returned() < static_cast<int>(texts.size())) std::this_thread::yield();
        texts.pop_back();
        return texts;
      }
      count = texts.size();
    }
    return {"the last report never came"};
  }
  Texts paramTexts() { return describing.params(); }
  Texts eventTexts() {
    Texts out;
    for (const EventMapPlugin::Event& event : plugin.events()) out.push_back(describeEvent(event));
    return out;
  }
};

// Rows are plain data (captureless reports, literal texts): a closure type
// and a vector of strings per row would generate a std::function and a
// string table per row, sanitised, for one loop over the rows.
using ReportLines = std::initializer_list<const char*>;
struct ReportRow {
  const char* name;
  void (*call)(Inner&, IRkMap* first, IRkMap* second);
  ReportLines host;    // the host's callbacks, in order
  ReportLines params;  // each info's parameters as the host read them
  ReportLines events;  // the plug-ins' events
};

Texts reportTexts(ReportLines lines) { return Texts(lines.begin(), lines.end()); }

TEST(RkPlayerInnerListener, EachReportReachesTheHostAsItsInfo) {
  const ReportRow rows[] = {
      {"progress: the two 32-bit values widened with their sign, the extra map to the plug-ins",
       [](Inner& l, IRkMap* first, IRkMap*) { l.OnDownloadProgressUpdate(-5, -7, 25, 100, first); },
       {"OnInfo(1006,0,0,msg1006)"},
       {"1006 playable=-5 speed=-7 downloaded=25 total=100"},
       {"200 speed=-7 extra=first count=2"}},
      {"progress at the ends of the ranges, no extra map",
       [](Inner& l, IRkMap*, IRkMap*) {
         l.OnDownloadProgressUpdate(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                                    std::numeric_limits<int64_t>::max(), 0, nullptr);
       },
       {"OnInfo(1006,0,0,msg1006)"},
       {"1006 playable=-2147483648 speed=2147483647 downloaded=9223372036854775807 total=0"},
       {"200 speed=2147483647 extra=none count=2"}},
      {"finish", [](Inner& l, IRkMap*, IRkMap*) { l.OnDownloadFinish(); }, {"OnInfo(1001,0,0,null)"}, {"null"}, {}},
      {"a notice is nobody's", [](Inner& l, IRkMap*, IRkMap*) { l.OnProxyNotice(1, 2, nullptr); }, {}, {}, {}},
      {"no more data, reason 1 with its information",
       [](Inner& l, IRkMap* first, IRkMap*) { l.OnNoMoreData(1, first); },
       {"OnInfo(1008,0,0,msg1008)"},
       {"1008 info=first"},
       {}},
      {"no more data, reason 1 without information",
       [](Inner& l, IRkMap*, IRkMap*) { l.OnNoMoreData(1, nullptr); },
       {"OnInfo(1008,0,0,msg1008)"},
       {"1008 info=null"},
       {}},
      {"no more data for other reasons says nothing",
       [](Inner& l, IRkMap* first, IRkMap*) {
         l.OnNoMoreData(2, first);
         l.OnNoMoreData(0, first);
         l.OnNoMoreData(5, nullptr);
       },
       {},
       {},
       {}},
      {"a null CDN URL is dropped", [](Inner& l, IRkMap*, IRkMap*) { l.OnPlayCdnUrlUpdate(nullptr); }, {}, {}, {}},
      {"an empty CDN URL is reported",
       [](Inner& l, IRkMap*, IRkMap*) { l.OnPlayCdnUrlUpdate(u""); },
       {"OnInfo(1002,0,0,msg1002)"},
       {"1002 url="},
       {}},
      {"CDN URL",
       [](Inner& l, IRkMap*, IRkMap*) { l.OnPlayCdnUrlUpdate(u"http://cdn.example/v.mp4"); },
       {"OnInfo(1002,0,0,msg1002)"},
       {"1002 url=http://cdn.example/v.mp4"},
       {}},
      {"CDN info: a null address reads empty, the fourth text goes nowhere",
       [](Inner& l, IRkMap*, IRkMap*) { l.OnPlayCdnInfoUpdate(u"http://cdn", nullptr, u"10.0.0.2", u"fourth"); },
       {"OnInfo(1003,0,0,msg1003)"},
       {"1003 url=http://cdn ip= uip=10.0.0.2"},
       {"201 url=http://cdn ip= uip=10.0.0.2 count=3"}},
      {"status -5 is the first value",
       [](Inner& l, IRkMap*, IRkMap*) { l.OnDownloadStatusUpdate(-5); },
       {"OnInfo(1004,-5,0,null)"},
       {"null"},
       {}},
      {"protocol without a version",
       [](Inner& l, IRkMap*, IRkMap*) { l.OnDownloadProtocolUpdate(u"quic", nullptr); },
       {"OnInfo(1005,0,0,msg1005)"},
       {"1005 protocol=quic version="},
       {"202 protocol=quic version= count=2"}},
      {"protocol and version",
       [](Inner& l, IRkMap*, IRkMap*) { l.OnDownloadProtocolUpdate(nullptr, u"1.1"); },
       {"OnInfo(1005,0,0,msg1005)"},
       {"1005 protocol= version=1.1"},
       {"202 protocol= version=1.1 count=2"}},
      {"expired assets, with and without information",
       [](Inner& l, IRkMap* first, IRkMap* second) {
         l.OnMediaAssetExpired(first);
         l.OnMediaAssetExpired(nullptr);
         l.OnMediaAssetExpired(second);
       },
       {"OnMediaAssetExpired", "OnMediaAssetExpired", "OnMediaAssetExpired"},
       {},
       {}},
  };
  for (const ReportRow& row : rows) {
    SCOPED_TRACE(row.name);
    IRkMap* first = namedMap(u"first");
    IRkMap* second = namedMap(u"second");
    {
      InnerRig rig;
      ASSERT_NE(rig.inner, nullptr);
      rig.fromLibrary([&](Inner& listener) { row.call(listener, first, second); });
      EXPECT_EQ(rig.hostTextsBeforeSentinel(), reportTexts(row.host));
      Texts params = rig.paramTexts();
      params.pop_back();  // the sentinel's
      EXPECT_EQ(params, reportTexts(row.params));
      EXPECT_EQ(rig.eventTexts(), reportTexts(row.events));
      // Every host callback came with the reporting player, on one thread
      // that is neither the library's nor the test's.
      const auto calls = rig.host.calls();
      for (const auto& call : calls) {
        EXPECT_EQ(call.player, rig.player);
        EXPECT_EQ(call.thread, calls.front().thread);
        EXPECT_NE(call.thread, std::this_thread::get_id());
      }
      if (row.host.size() == 3 && std::string(*row.host.begin()) == "OnMediaAssetExpired") {
        // One request for every report, the information as the library gave it.
        EXPECT_NE(calls[0].request, nullptr);
        EXPECT_EQ(calls[1].request, calls[0].request);
        EXPECT_EQ(calls[2].request, calls[0].request);
        EXPECT_EQ(calls[0].object, first);
        EXPECT_EQ(calls[1].object, nullptr);
        EXPECT_EQ(calls[2].object, second);
      }
    }
    // The player, its listener and the host gave back every reference.
    EXPECT_EQ(first->Release(), 0);
    EXPECT_EQ(second->Release(), 0);
  }
}

TEST(RkPlayerInnerListener, ReportsRecordTheFiguresAndTheUrlInThePlayer) {
  InnerRig rig;
  EXPECT_EQ(PlayerTestAccess::downloadFigures(rig.player), (std::vector<int64_t>{0, 0, 0}));
  rig.fromLibrary([](Inner& l) {
    l.OnDownloadProgressUpdate(-1500, 3, 25, 100, nullptr);
    l.OnPlayCdnUrlUpdate(u"http://cdn/first");
    l.OnPlayCdnUrlUpdate(nullptr);
    l.OnPlayCdnInfoUpdate(u"http://cdn/info", u"1.2.3.4", u"5.6.7.8", nullptr);
  });
  rig.settle();
  EXPECT_EQ(PlayerTestAccess::downloadFigures(rig.player), (std::vector<int64_t>{-1500, 25, 100}));
  // The CDN info does not touch the URL; a dropped null URL neither.
  EXPECT_EQ(narrowText(PlayerTestAccess::playerUrl(rig.player).c_str()), "http://cdn/first");
  // A stop makes them -1 until the next report.
  rig.player->Stop();
  EXPECT_EQ(PlayerTestAccess::downloadFigures(rig.player), (std::vector<int64_t>{-1, -1, -1}));
  rig.fromLibrary([](Inner& l) { l.OnDownloadProgressUpdate(10, 0, 1, 2, nullptr); });
  rig.settle();
  EXPECT_EQ(PlayerTestAccess::downloadFigures(rig.player), (std::vector<int64_t>{10, 1, 2}));
}

TEST(RkPlayerInnerListener, QuestionsAnswerFromTheApiThread) {
  struct Row {
    int64_t availableMs;
    int64_t positionMs;
    int64_t bufferLength;
  };
  // The length ahead of the position, never below 0.
  const std::vector<Row> rows = {{5000, 1000, 4000}, {1000, 1000, 0}, {1000, 3000, 0}, {0, 0, 0}, {-20, -50, 30}};
  InnerRig rig;
  rig.bench.adapterShared->playingClipIndex = 3;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.availableMs) + " " + std::to_string(row.positionMs));
    rig.bench.adapterShared->availablePlayMs = row.availableMs;
    rig.bench.adapterShared->positionMs = row.positionMs;
    rig.bench.journal().clear();
    int64_t length = -1, position = -1;
    int32_t clip = -1;
    rig.fromLibrary([&](Inner& l) {
      length = l.GetPlayerBufferLength();
      position = l.GetCurrentPositionMs();
      clip = l.GetCurrentClipIndex();
    });
    EXPECT_EQ(length, row.bufferLength);
    EXPECT_EQ(position, row.positionMs);
    EXPECT_EQ(clip, 3);
    const Texts expected = {"adapter.GetAvailablePlayDurationMs", "adapter.GetCurrentPositionMs",
                            "adapter.GetCurrentPositionMs", "adapter.GetPlayingClipIndex"};
    EXPECT_EQ(rig.bench.journal().texts(), expected);
    const auto entries = rig.bench.journal().entries();
    for (const auto& entry : entries) EXPECT_EQ(entry.thread, entries.front().thread);
  }
}

// Holds the player's API thread in an adapter call until released.
struct ApiThreadHold {
  std::promise<void> entered;
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();

  ApiThreadHold(PlayerBench& bench, IRkPlayer* player, int32_t gravity) {
    const std::string call = "SetVideoGravity(" + std::to_string(gravity) + ")";
    bench.adapterShared->hook = [this, call, gate = gate](const std::string& name) {
      if (name != call) return;
      entered.set_value();
      gate.wait();
    };
    player->SetVideoGravity(gravity);
    entered.get_future().wait();
  }
  void release() { go.set_value(); }
};

// Asks `question` on a thread of the "library" while the API thread is held:
// it sleeps on the clock for 50 ms, not a microsecond less, then answers.
int64_t askWhileHeld(ManualClock& clock, const std::function<int64_t()>& question) {
  const int sleepsBefore = clock.sleeps();
  std::future<int64_t> answer = vantel::testing::asyncCall(question);
  clock.waitForSleeps(sleepsBefore + 1);
  const ManualClock::Wait wait = clock.waits().back();
  EXPECT_EQ(wait.deadlineUs - wait.atUs, kWaitUs);
  clock.advanceTo(wait.deadlineUs - 1);
  // Woken a microsecond early it sleeps again, or (wrongly) answers.
  while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready && clock.sleeps() < sleepsBefore + 2) {
    std::this_thread::yield();
  }
  EXPECT_NE(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "answered before 50 ms";
  clock.advanceTo(wait.deadlineUs);
  return answer.get();
}

TEST(RkPlayerInnerListener, ABusyApiThreadGetsTheLastAnswerAfterFiftyMilliseconds) {
  InnerRig rig;
  auto& answers = *rig.bench.adapterShared;
  Inner& inner = *rig.inner;
  // The first time there is no last answer: 0.
  {
    ApiThreadHold hold(rig.bench, rig.player, 1);
    answers.availablePlayMs = 700;
    EXPECT_EQ(askWhileHeld(rig.clock, [&] { return inner.GetPlayerBufferLength(); }), 0);
    EXPECT_EQ(askWhileHeld(rig.clock, [&] { return inner.GetCurrentPositionMs(); }), 0);
    EXPECT_EQ(askWhileHeld(rig.clock, [&] { return int64_t{inner.GetCurrentClipIndex()}; }), 0);
    hold.release();
  }
  rig.settle();
  answers.availablePlayMs = 5000;
  answers.positionMs = 1000;
  answers.playingClipIndex = 3;
  EXPECT_EQ(inner.GetPlayerBufferLength(), 4000);
  EXPECT_EQ(inner.GetCurrentPositionMs(), 1000);
  EXPECT_EQ(inner.GetCurrentClipIndex(), 3);

  // Held again, with new figures behind it: the last answers.
  answers.availablePlayMs = 9000;
  answers.positionMs = 2000;
  answers.playingClipIndex = 7;
  {
    ApiThreadHold hold(rig.bench, rig.player, 2);
    EXPECT_EQ(askWhileHeld(rig.clock, [&] { return inner.GetPlayerBufferLength(); }), 4000);
    EXPECT_EQ(askWhileHeld(rig.clock, [&] { return inner.GetCurrentPositionMs(); }), 1000);
    EXPECT_EQ(askWhileHeld(rig.clock, [&] { return int64_t{inner.GetCurrentClipIndex()}; }), 3);
    hold.release();
  }
  // The late tasks ran with the new figures; what they found is not kept.
  rig.settle();
  {
    ApiThreadHold hold(rig.bench, rig.player, 3);
    EXPECT_EQ(askWhileHeld(rig.clock, [&] { return inner.GetPlayerBufferLength(); }), 4000);
    EXPECT_EQ(askWhileHeld(rig.clock, [&] { return inner.GetCurrentPositionMs(); }), 1000);
    EXPECT_EQ(askWhileHeld(rig.clock, [&] { return int64_t{inner.GetCurrentClipIndex()}; }), 3);
    hold.release();
  }
  rig.settle();
  EXPECT_EQ(inner.GetPlayerBufferLength(), 7000);
  EXPECT_EQ(inner.GetCurrentPositionMs(), 2000);
  EXPECT_EQ(inner.GetCurrentClipIndex(), 7);
}

// An API task that waits for the library's thread (as stopping a play task
// waits for the callbacks in progress) while that thread asks a question:
// the question gives up after 50 ms, so both go on.
TEST(RkPlayerInnerListener, AStopThatWaitsForTheLibrarysQuestionEnds) {
  InnerRig rig;
  rig.bench.adapterShared->playingClipIndex = 4;
  ASSERT_EQ(rig.inner->GetCurrentClipIndex(), 4);
  using Question = int64_t (*)(Inner&);
  const std::vector<Question> questions = {
      [](Inner& l) -> int64_t { return l.GetCurrentClipIndex(); },
      [](Inner& l) -> int64_t { return l.GetCurrentPositionMs(); },
      [](Inner& l) -> int64_t { return l.GetPlayerBufferLength(); },
  };
  for (size_t index = 0; index < questions.size(); ++index) {
    SCOPED_TRACE(index);
    std::promise<void> asking;
    std::shared_future<void> asked = asking.get_future().share();
    std::thread library;
    std::atomic<int64_t> answer{-1};
    // Inside Reset, on the API thread: the "library" asks now and is waited for.
    rig.bench.adapterShared->hook = [&](const std::string& call) {
      if (call != "Reset") return;
      library = std::thread([&] {
        asking.set_value();
        answer = questions[index](*rig.inner);
      });
      library.join();
    };
    std::thread host([&] { rig.player->Reset(); });
    asked.wait();
    rig.clock.waitForSleepers(1);
    rig.clock.advance(kWaitUs);
    host.join();
    // The question's late task ran before the hook goes.
    rig.settle();
    rig.bench.adapterShared->hook = nullptr;
    EXPECT_EQ(answer.load(), index == 0 ? 4 : 0) << "the last answer";
  }
}

TEST(RkPlayerInnerListener, FourLibraryThreadsReportAndAskAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  InnerRig rig;
  rig.bench.adapterShared->availablePlayMs = 5000;
  rig.bench.adapterShared->positionMs = 1000;
  rig.bench.adapterShared->playingClipIndex = 2;
  std::atomic<int> wrong{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        rig.inner->OnDownloadStatusUpdate(thread * 1000 + round);
        wrong += rig.inner->GetPlayerBufferLength() != 4000;
        wrong += rig.inner->GetCurrentPositionMs() != 1000;
        wrong += rig.inner->GetCurrentClipIndex() != 2;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  ASSERT_TRUE(rig.host.waitFor(kThreads * kRounds));
  // Each thread's reports came in the order it made them.
  std::vector<int> next(kThreads, 0);
  for (const std::string& text : rig.host.texts()) {
    const int status = std::stoi(text.substr(std::string("OnInfo(1004,").size()));
    EXPECT_EQ(status % 1000, next[status / 1000]++) << text;
  }
  for (int count : next) EXPECT_EQ(count, kRounds);
}

// Every slot, with values that would show if they got through.
void callEverySlot(Inner& l, IRkMap* map) {
  l.OnDownloadProgressUpdate(1, 2, 3, 4, map);
  l.OnDownloadFinish();
  l.OnProxyNotice(1, 2, nullptr);
  l.OnNoMoreData(1, map);
  l.OnPlayCdnUrlUpdate(u"http://late");
  l.OnPlayCdnInfoUpdate(u"a", u"b", u"c", u"d");
  l.OnMediaAssetExpired(map);
  l.OnDownloadStatusUpdate(9);
  l.OnDownloadProtocolUpdate(u"p", u"v");
}

TEST(RkPlayerInnerListener, NothingReachesTheHostAfterReleasePlayer) {
  IRkMap* map = namedMap(u"late");
  {
    InnerRig rig;
    rig.player->ReleasePlayer();
    const size_t before = rig.host.calls().size();
    rig.fromLibrary([map](Inner& l) { callEverySlot(l, map); });
    rig.settle();
    // The last release waits for the callbacks in progress and drops the queued ones.
    EXPECT_EQ(rig.player->Release(), 0);
    rig.player = nullptr;
    EXPECT_EQ(rig.host.calls().size(), before);
  }
  // Host tasks still queued give their references back on the listener
  // thread as it winds down (the leak check sees that they all do).
  map->Release();
}

TEST(RkPlayerInnerListener, ADestroyedPlayerIsNeverBroughtBack) {
  IRkMap* map = namedMap(u"late");
  {
    InnerRig rig;
    rig.bench.adapterShared->availablePlayMs = 300;
    rig.bench.adapterShared->positionMs = 100;
    rig.bench.adapterShared->playingClipIndex = 5;
    ASSERT_EQ(rig.inner->GetPlayerBufferLength(), 200);
    ASSERT_EQ(rig.inner->GetCurrentPositionMs(), 100);
    ASSERT_EQ(rig.inner->GetCurrentClipIndex(), 5);
    // The questions' tasks gave their references back.
    rig.settle();
    rig.bench.journal().clear();
    const size_t hostBefore = rig.host.calls().size();
    const size_t eventsBefore = rig.plugin.events().size();
    // Inside the destructor (its detach from the adapter), on a library
    // thread: reports go nowhere, questions answer the last values at once.
    std::vector<int64_t> answers;
    Inner* inner = rig.inner;
    rig.bench.adapterShared->hook = [&](const std::string& call) {
      if (call != "SetPlayerListener(null)") return;
      std::thread([&] {
        callEverySlot(*inner, map);
        answers = {inner->GetPlayerBufferLength(), inner->GetCurrentPositionMs(), inner->GetCurrentClipIndex()};
      }).join();
    };
    const int sleeps = rig.clock.sleeps();
    EXPECT_EQ(rig.player->Release(), 0);
    rig.player = nullptr;
    EXPECT_EQ(answers, (std::vector<int64_t>{200, 100, 5}));
    EXPECT_EQ(rig.clock.sleeps(), sleeps) << "no question waited";
    EXPECT_EQ(rig.bench.adapterShared->destroyed.load(), 1);
    EXPECT_EQ(rig.host.calls().size(), hostBefore);
    EXPECT_EQ(rig.plugin.events().size(), eventsBefore);
    const Texts detach = {"adapter.SetPlayerListener(null)", "adapter.SetPlayerVideoFrameListener(null)",
                          "adapter.SetPlayerAudioFrameListener(null)"};
    EXPECT_EQ(rig.bench.journal().texts(), detach);
  }
  EXPECT_EQ(map->Release(), 0);
}

}  // namespace
