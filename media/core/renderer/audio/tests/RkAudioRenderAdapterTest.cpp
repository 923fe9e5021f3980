/*
 * Drives RkAudioRenderAdapter through device failures without any sound device and checks where it
 * ends up. The factory given to the adapter makes fakes that answer from a script per renderer
 * type and log their calls into one journal shared by all of them. The fixture starts the adapter
 * in the fixed order of type list, budget, creation, configuration, init and play; a test then
 * changes a script or calls the adapter and compares the journal. Since the journal is one list,
 * it proves the order of calls across the old and the new renderer, not just their results.
 */
#include "media/core/renderer/audio/RkAudioRenderAdapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/core/renderer/RkRendererType.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/utils/RkErrorCode.h"

namespace {

constexpr int32_t kDeviceLost = 11060801;  // any back-end failure code

// What a renderer of one type does, for every instance the factory makes.
struct TypeScript {
  int32_t configureResult = 0;
  int32_t initResult = 0;
  int32_t playResult = 0;
  // Taken from the front by whichever instance of the type is writing, so a renderer made later
  // carries on where the earlier one stopped.
  std::deque<int32_t> writeResults;  // then 0
  bool supportsFormat = true;
  RkAudioParams preferred;
};

// One line per logged call, as in "8:init" for type 8. The expected lists in the tests depend on
// this exact text.
struct Journal {
  std::vector<std::string> lines;
  void add(int32_t type, const std::string& what) { lines.push_back(std::to_string(type) + ":" + what); }
};

class FakeRenderer : public IRkAudioRenderer {
 public:
  FakeRenderer(int32_t type, TypeScript& script, Journal& journal) : type_(type), script_(script), journal_(journal) {}
  // Logging the deletion lets a test see that the adapter frees a failed renderer, and that it
  // does so before it creates the next one.
  ~FakeRenderer() override { journal_.add(type_, "deleted"); }
  int32_t getRendererType() override { return type_; }
  int32_t setInterruptCallback(IRkRendererInterruptCallback*) override { return 0; }
  int32_t setRenderEventCallback(IRkRenderEventCallback* cb) override {
    eventCallback = cb;
    return 0;
  }
  // Only the first word of the value reaches the journal, so tests tell option values apart by
  // words[0] alone.
  int32_t setRendererOption(int32_t key, RkRendererOptionValue value) override {
    journal_.add(type_, "option" + std::to_string(key) + "=" + std::to_string(value.words[0]));
    return 0;
  }
  int32_t getRendererOption(int32_t, int32_t) override { return 0; }
  int32_t configure(RkRendererParams params) override {
    journal_.add(type_, "configure rate=" + std::to_string(params.audioParams.sampleRate));
    return script_.configureResult;
  }
  int32_t init() override {
    journal_.add(type_, "init");
    inited_ = script_.initResult == 0;
    return script_.initResult;
  }
  int32_t unInit() override {
    journal_.add(type_, "unInit");
    return 0;
  }
  bool isInited() override { return inited_; }
  int32_t flush() override { return 0; }
  int32_t writeOneFrame(RkFrame* frame) override {
    // The pts identifies the frame in the journal, with -1 for a null frame. The line is added
    // before the result is chosen, so failed writes show up too.
    journal_.add(type_, "write" + std::to_string(frame ? frame->pts : -1));
    if (script_.writeResults.empty()) return 0;
    const int32_t r = script_.writeResults.front();
    script_.writeResults.pop_front();
    return r;
  }
  int32_t play() override {
    journal_.add(type_, "play");
    return script_.playResult;
  }
  int32_t pause() override {
    journal_.add(type_, "pause");
    return 0;
  }
  int32_t setAudioVolume(float volume) override {
    // Logged as a whole percentage, 0.5 giving 50, which keeps float formatting out of the
    // expected lines.
    journal_.add(type_, "volume=" + std::to_string(static_cast<int>(volume * 100)));
    return 0;
  }
  int32_t setAudioMute(bool mute) override {
    journal_.add(type_, std::string("mute=") + (mute ? "1" : "0"));
    return 0;
  }
  bool isMute() override { return false; }
  int64_t getAudioRenderLatencyUs() override { return 0; }
  bool isAudioParamsSupported(const RkAudioParams*) override { return script_.supportsFormat; }
  int32_t getPreferredSupportedAudioParams(RkAudioParams* params) override {
    *params = script_.preferred;
    return 0;
  }

  IRkRenderEventCallback* eventCallback = nullptr;

 private:
  int32_t type_;
  TypeScript& script_;
  Journal& journal_;
  bool inited_ = false;
};

class FakeFactory : public RkAudioRenderAdapter::FactoryWrapper {
 public:
  FakeFactory(std::map<int32_t, TypeScript>& scripts, Journal& journal) : scripts_(scripts), journal_(journal) {}
  IRkAudioRenderer* createAudioRender(int32_t type, const std::string&) override {
    // A lookup with find leaves the map unchanged, so a type without a script stays without one
    // and yields null, the case of a renderer that cannot be created.
    auto it = scripts_.find(type);
    if (it == scripts_.end()) {
      journal_.add(type, "no renderer");
      return nullptr;
    }
    journal_.add(type, "created");
    last = new FakeRenderer(type, it->second, journal_);
    return last;
  }
  // Not owned: the adapter deletes the renderer, so this is valid only until the adapter moves to
  // another type or is destroyed.
  FakeRenderer* last = nullptr;

 private:
  std::map<int32_t, TypeScript>& scripts_;
  Journal& journal_;
};

struct AdapterFixture : ::testing::Test {
  std::map<int32_t, TypeScript> scripts;
  Journal journal;
  FakeFactory* factory = nullptr;
  // Declared after the scripts and the journal so that it is destroyed before them: the fakes
  // refer to both and still log from their destructor.
  std::unique_ptr<RkAudioRenderAdapter> adapter;
  RkFrame frames[4]{};

  // Builds the adapter the way its owner does: types, budget, first renderer,
  // configuration and start.
  int32_t open(const std::vector<int32_t>& types, int32_t budget, bool playIt = true) {
    auto f = std::make_unique<FakeFactory>(scripts, journal);
    factory = f.get();
    // Calling open a second time destroys the previous adapter here, while the scripts keep
    // whatever state the test left in them.
    adapter = std::make_unique<RkAudioRenderAdapter>(std::move(f));
    adapter->setRendererTypes(types);
    adapter->setPerTypeFailBudget(budget);
    // The frames get pts 100 to 103, so frames[2] appears in the journal as "write102".
    for (int i = 0; i < 4; ++i) frames[i].pts = 100 + i;
    int32_t r = adapter->TryCreateAudioRender();
    if (r != 0) return r;
    RkRendererParams params;
    params.audioParams.sampleRate = 48000;
    adapter->configure(params);
    r = adapter->init();
    if (r != 0 || !playIt) return r;
    return adapter->play();
  }
  // Hands over the lines and empties the journal, so a test can drop the start-up calls and
  // compare only what follows.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(journal.lines);
    return out;
  }
};

using Lines = std::vector<std::string>;

TEST_F(AdapterFixture, FailingInitMovesToTheNextType) {
  scripts[8].initResult = kDeviceLost;
  // Naming the entry is enough: operator[] inserts a script in which everything succeeds. Without
  // it the factory would return null for type 10.
  scripts[10];
  scripts[9];
  scripts[12];
  ASSERT_EQ(open({8, 10, 9, 12}, 25, false), 0);
  EXPECT_EQ(adapter->getCurrentType(), 10);
  EXPECT_EQ(adapter->getRemainingTypes(), (std::vector<int32_t>{9, 12}));
  EXPECT_EQ(adapter->getRendererType(), 10);
  EXPECT_EQ(take(), (Lines{"8:created", "8:configure rate=48000", "8:init", "8:unInit", "8:deleted", "10:created",
                           "10:configure rate=48000", "10:init"}));
}

TEST_F(AdapterFixture, WriteFailuresWithinTheBudgetReturnTheCodeThenTheFrameGoesToTheNextType) {
  // With a budget of 2, the first two failures come back to the caller. The third exceeds the
  // budget, so the adapter moves to type 10 and writes the same frame there.
  scripts[8].writeResults = {kDeviceLost, kDeviceLost, kDeviceLost};
  scripts[10];
  ASSERT_EQ(open({8, 10}, 2), 0);
  // Set before the failure so the journal can show both values being applied to the new renderer,
  // after its init and before its play.
  adapter->setAudioVolume(0.5f);
  adapter->setAudioMute(true);
  take();
  EXPECT_EQ(adapter->writeOneFrame(&frames[0]), kDeviceLost);
  EXPECT_EQ(adapter->writeOneFrame(&frames[1]), kDeviceLost);
  EXPECT_EQ(adapter->getCurrentType(), 8);
  EXPECT_EQ(adapter->writeOneFrame(&frames[2]), 0);  // restored on type 10
  EXPECT_EQ(adapter->getCurrentType(), 10);
  EXPECT_EQ(take(), (Lines{"8:write100", "8:write101", "8:write102", "8:unInit", "8:deleted", "10:created",
                           "10:configure rate=48000", "10:init", "10:volume=50", "10:mute=1", "10:play",
                           "10:write102"}));
  // A success resets the count: the new renderer has its full budget.
  EXPECT_EQ(adapter->writeOneFrame(&frames[3]), 0);
}

TEST_F(AdapterFixture, RestoreWhilePausedSkipsPlayButWritesTheLastFrame) {
  scripts[8].writeResults = {kDeviceLost};
  scripts[10];
  // A budget of 0 means that the very first failed write already moves to the next type.
  ASSERT_EQ(open({8, 10}, 0), 0);
  adapter->pause();
  take();
  EXPECT_EQ(adapter->writeOneFrame(&frames[1]), 0);
  // Volume 100 and mute 0 were never set by the test: the adapter applies its current values to a
  // new renderer even when they are the defaults.
  EXPECT_EQ(take(), (Lines{"8:write101", "8:unInit", "8:deleted", "10:created", "10:configure rate=48000",
                           "10:init", "10:volume=100", "10:mute=0", "10:write101"}));
}

TEST_F(AdapterFixture, EveryTypeFailingReturnsTheLastCodeAndLeavesNoRenderer) {
  scripts[8].initResult = 11060701;
  scripts[10].initResult = 11060901;
  // Type 9 has no renderer at all; 12 fails to init last.
  scripts[12].initResult = 11060702;
  // The walk meets 11060701 on type 8, 11060901 on type 10, a null renderer for type 9 and
  // 11060702 on type 12; the last one is returned.
  EXPECT_EQ(open({8, 10, 9, 12}, 0, false), 11060702);
  EXPECT_EQ(adapter->getRendererType(), -1);
  EXPECT_EQ(adapter->writeOneFrame(&frames[0]), RK_ERROR_GENERAL_NOT_INITIALIZED);
  EXPECT_EQ(adapter->play(), RK_ERROR_GENERAL_NOT_INITIALIZED);
  EXPECT_FALSE(adapter->isInited());
  EXPECT_EQ(adapter->getAudioRenderLatencyUs(), 0);

  // When the last type cannot even be made, its creation code is the answer.
  scripts.erase(12);
  EXPECT_EQ(open({8, 12}, 0, false), RK_ERROR_PLAYER_CREATE_AUDIO_RENDERER_FAILED);
}

TEST_F(AdapterFixture, VirtualRendererWriteFailuresStartTheListAgain) {
  scripts[8].initResult = kDeviceLost;
  // Two failures for a budget of 1: the first is returned to the caller, the second exceeds the
  // budget when no type is left in the list.
  scripts[12].writeResults = {kDeviceLost, kDeviceLost};
  ASSERT_EQ(open({8, 12}, 1), 0);
  EXPECT_EQ(adapter->getCurrentType(), 12);
  EXPECT_TRUE(adapter->getRemainingTypes().empty());
  scripts[8].initResult = 0;  // the device is back
  take();
  EXPECT_EQ(adapter->writeOneFrame(&frames[0]), kDeviceLost);  // within the budget
  EXPECT_EQ(adapter->writeOneFrame(&frames[1]), 0);            // refilled: back to type 8
  EXPECT_EQ(adapter->getCurrentType(), 8);
  // The refilled list was {8, 12}; type 8 was taken from its head, which leaves 12.
  EXPECT_EQ(adapter->getRemainingTypes(), (std::vector<int32_t>{12}));
  const Lines lines = take();
  EXPECT_EQ(lines.back(), "8:write101");
}

TEST_F(AdapterFixture, OptionsAreReplayedInKeyOrderWithTheirLatestValues) {
  scripts[8].playResult = kDeviceLost;
  scripts[10];
  // Built by hand instead of through open, because the options have to be set between the creation
  // of the renderer and its init.
  auto f = std::make_unique<FakeFactory>(scripts, journal);
  adapter = std::make_unique<RkAudioRenderAdapter>(std::move(f));
  // Without a renderer nothing is recorded.
  EXPECT_EQ(adapter->setRendererOption(1, {}), RK_ERROR_GENERAL_NOT_INITIALIZED);
  adapter->setRendererTypes({8, 10});
  ASSERT_EQ(adapter->TryCreateAudioRender(), 0);
  RkRendererOptionValue v;
  v.words[0] = 5;
  adapter->setRendererOption(7, v);
  v.words[0] = 2;
  adapter->setRendererOption(3, v);
  // Key 7 is set to 5 and then to 9, with key 3 in between. The replay gives option 3 first and
  // option 7 once, with 9, between configure and init.
  v.words[0] = 9;
  adapter->setRendererOption(7, v);
  adapter->configure(RkRendererParams());
  ASSERT_EQ(adapter->init(), 0);
  take();
  EXPECT_EQ(adapter->play(), 0);  // 8 fails to play: restored on 10, which plays
  EXPECT_EQ(take(), (Lines{"8:play", "8:unInit", "8:deleted", "10:created", "10:configure rate=0", "10:option3=2",
                           "10:option7=9", "10:init", "10:volume=100", "10:mute=0", "10:play"}));
}

TEST_F(AdapterFixture, ARejectedFormatTakesTheRenderersPreferredOne) {
  // Type 8 has to fail so that type 10 is reached by the fail-over walk, where the adapter itself
  // must find a format the renderer takes.
  scripts[8].initResult = kDeviceLost;
  scripts[10].supportsFormat = false;
  scripts[10].preferred.sampleRate = 44100;
  scripts[10].preferred.channels = 2;
  ASSERT_EQ(open({8, 10}, 0, false), 0);
  const Lines lines = take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "10:configure rate=44100"), lines.end());
}

class OwnerEvents : public IRkRenderEventCallback {
 public:
  void onAudioSessionIdChanged(int32_t id) override { ids.push_back(id); }
  std::vector<int32_t> ids;
};

TEST_F(AdapterFixture, RepeatedSessionIdIsOnlyAWarning) {
  RkCoreLogCapture log;
  scripts[8];
  ASSERT_EQ(open({8}, 0), 0);
  OwnerEvents owner;
  adapter->setRenderEventCallback(&owner);
  ASSERT_NE(factory->last->eventCallback, nullptr);
  // The test plays the renderer's part here. The second 4 is logged and not passed on to the
  // owner, while 6 differs from the last id and gets through.
  factory->last->eventCallback->onAudioSessionIdChanged(4);
  factory->last->eventCallback->onAudioSessionIdChanged(4);
  factory->last->eventCallback->onAudioSessionIdChanged(6);
  EXPECT_EQ(owner.ids, (std::vector<int32_t>{4, 6}));
  EXPECT_TRUE(log.contains("audio session id is same value: 4"));
}

TEST(AudioRenderAdapterFactory, TypesWithoutARendererGiveNull) {
  // The real factory this time, not the fake one.
  RkAudioRenderAdapter::FactoryWrapper factory;
  for (int32_t type : std::vector<int32_t>{RK_AUDIO_RENDERER_SDL, RK_AUDIO_RENDERER_OPENAL, RK_RENDERER_NONE, 999}) {
    EXPECT_EQ(factory.createAudioRender(type, ""), nullptr) << type;
  }
  EXPECT_STREQ(getRkRendererTypeName(RK_AUDIO_RENDERER_WAVEOUT), "RK_AUDIO_RENDERER_WAVEOUT");
  EXPECT_STREQ(getRkRendererTypeName(108), "RK_RENDERER_UNKNOWN");
}

TEST(AudioRenderAdapterCount, InstancesAreCounted) {
  // The count covers the whole process, so the test compares with the value at its start rather
  // than with zero.
  const int32_t before = RkAudioRenderAdapter::getInstanceCount();
  {
    RkAudioRenderAdapter a;
    RkAudioRenderAdapter b;
    EXPECT_EQ(RkAudioRenderAdapter::getInstanceCount(), before + 2);
    EXPECT_EQ(a.writeOneFrame(nullptr), RK_ERROR_GENERAL_NOT_INITIALIZED);
  }
  EXPECT_EQ(RkAudioRenderAdapter::getInstanceCount(), before);
}

}  // namespace
