/*
 * Checks that events posted to a center arrive in the recorders subscribed to it and can be read
 * back as one set of play flow parameters. An event goes in through postEvent, a recorder stores
 * what it accepts, and RkFlowRecorderSet::collectParams gathers the results into
 * RkGeneralPlayFlowParams. Recorders come from the shared registry or are built by hand where a
 * test needs odd behaviour. The list of supported DRM types is global state, so it is set through
 * a scope guard that empties it again. A further test sends DRM parameters over a looper thread to
 * an application callback.
 */
#include "media/core/utils/RkEventCenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "media/core/utils/RkFlowRecorderRegistry.h"
#include "media/core/utils/RkFlowRecorderSet.h"
#include "media/core/utils/RkFlowRecorders.h"
#include "media/core/utils/RkHandlerThread.h"
#include "media/core/utils/RkSupportedDrmTypes.h"

using namespace rk_event_center;

namespace {

// Wall-clock milliseconds since the epoch, the scale in which recorded event times are compared. A
// steady clock has another origin and would break the range checks.
int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The four recorders of a player, made by the registry and subscribed to one
// center.
struct PlayerRecorders {
  // Slots are declared in one order and filled in the reverse one, so matching recorders to slots
  // by position would mix them up. Both members are initialised before the body runs, so the
  // center is ready for subscribe.
  PlayerRecorders() : set({kRecordTypeConfig, kRecordTypeBaseMedia, kRecordTypeGeneralTracking, kRecordTypeDrm}) {
    for (int32_t type : {kRecordTypeDrm, kRecordTypeGeneralTracking, kRecordTypeBaseMedia, kRecordTypeConfig}) {
      auto recorder = rkFlowRecorderRegistry()->create(type);
      set.addRecorder(type, recorder);
      // The set and the center share the same recorder object: the center writes events into it
      // and the set later reads the result.
      center->subscribe(recorder);
    }
  }
  RkGeneralPlayFlowParams collect() const {
    RkGeneralPlayFlowParams params;
    set.collectParams(params);
    return params;
  }
  std::shared_ptr<RkEventCenter> center = std::make_shared<RkEventCenter>();
  RkFlowRecorderSet set;
};

// Scope guard around the global list. The destructor also runs when an ASSERT leaves the test
// early, so a list cannot leak into a later test.
class SupportedDrmTypes {
 public:
  explicit SupportedDrmTypes(std::vector<int32_t> types) { rkSetSupportedDrmTypes(std::move(types)); }
  ~SupportedDrmTypes() { rkSetSupportedDrmTypes({}); }
};

}  // namespace

TEST(RkEventCenter, PostingWithoutACenterDoesNothing) {
  rk_utils::RkCoreContext context;
  EXPECT_EQ(context.playerId, -1);
  EXPECT_EQ(context.eventCenter, nullptr);
  postEvent(context.eventCenter, RkEventValue(int32_t{5}), 503);  // must not crash or record
}

// Events published to the center reach each recorder, which fills exactly
// the fields its tables name for that event and that value kind.
TEST(RkEventCenter, EventsReachTheFourRecordersByTheirTables) {
  PlayerRecorders player;
  // Together with `after`, this brackets the posts. Events without a value are recorded as times,
  // which must fall inside this window.
  const int64_t before = nowMs();
  postEvent(player.center, RkEventValue(), 101);
  postEvent(player.center, RkEventValue(), 126);
  postEvent(player.center, RkEventValue(int32_t{7}), 108);
  postEvent(player.center, RkEventValue(std::string("widevine")), 110);
  postEvent(player.center, RkEventValue(int64_t{7}), 108);  // wrong kind: ignored
  postEvent(player.center, RkEventValue(), 201);
  postEvent(player.center, RkEventValue(), 215);
  postEvent(player.center, RkEventValue(), 205);  // no row in any table
  postEvent(player.center, RkEventValue(std::string("h264")), 501);
  postEvent(player.center, RkEventValue(int64_t{1234567}), 502);
  postEvent(player.center, RkEventValue(2.5f), 503);  // float for an int32 row: ignored
  postEvent(player.center, RkEventValue(int32_t{1080}), 504);
  postEvent(player.center, RkEventValue(int64_t{99}), 553);
  postEvent(player.center, RkEventValue(1.25f), 554);
  postEvent(player.center, RkEventValue(int32_t{3}), 650);
  RkConfigParams config;
  config.config102 = 5000;
  config.config119 = 1;
  config.config125 = 2;
  postEvent(player.center, RkEventValue(std::make_shared<RkConfigParamsObject>(config)), 701);
  const int64_t after = nowMs();

  const RkGeneralPlayFlowParams params = player.collect();
  EXPECT_GE(params.drm.event101TimeMs, before);
  EXPECT_LE(params.drm.event101TimeMs, after);
  EXPECT_GE(params.drm.event126TimeMs, before);
  // Fields whose events were not posted keep their defaults, and these differ: -1 for event 102,
  // but 0 for events 111 and 206.
  EXPECT_EQ(params.drm.event102TimeMs, -1);
  EXPECT_EQ(params.drm.event111TimeMs, 0);
  EXPECT_EQ(params.drm.event108Value, 7);
  EXPECT_EQ(params.drm.event110Text, "widevine");
  EXPECT_GE(params.generalTracking.event201TimeMs, before);
  EXPECT_GE(params.generalTracking.event215TimeMs, before);
  EXPECT_EQ(params.generalTracking.event206TimeMs, 0);
  EXPECT_EQ(params.baseMedia.event501Text, "h264");
  EXPECT_EQ(params.baseMedia.event502Value, 1234567);
  EXPECT_EQ(params.baseMedia.event503Value, -1);
  EXPECT_EQ(params.baseMedia.event504Value, 1080);
  EXPECT_EQ(params.baseMedia.event553Value, 99);
  EXPECT_FLOAT_EQ(params.baseMedia.event554Value, 1.25f);
  EXPECT_EQ(params.baseMedia.event650Value, 3);
  EXPECT_EQ(params.config.config102, 5000);
  EXPECT_EQ(params.config.config117, -1);
  EXPECT_EQ(params.config.config119, 1);
  EXPECT_EQ(params.config.config125, 2);

  // Event 701 without its object leaves the configuration as it was.
  postEvent(player.center, RkEventValue(int32_t{1}), 701);
  EXPECT_EQ(player.collect().config.config102, 5000);

  // The keys 0 to 3 are the four record types. Resetting through the set reaches the same objects
  // the center feeds, so the next collect shows defaults again.
  for (int32_t type : {0, 1, 2, 3}) player.set.recorder(type)->reset();
  const RkGeneralPlayFlowParams cleared = player.collect();
  EXPECT_EQ(cleared.drm.event101TimeMs, -1);
  EXPECT_EQ(cleared.baseMedia.event502Value, -1);
  EXPECT_EQ(cleared.config.config102, -1);
}

TEST(RkEventCenter, DrmRecorderDerivesMasksFromThePlatformsTypes) {
  struct Case {
    std::vector<int32_t> supported;
    int32_t event;
    int32_t value;
    int32_t drmTypeMask;
    int32_t supportedDrmMask;
    int32_t drmSupportFlag;
  };
  // An expected -1 means the field stays unset. Event 106 turns its value into one bit: 1 gives
  // 32, 2 gives 4, 3 gives 64, and 9 has none. The supported types 0 and 2 combine to 36, which is
  // 32 + 4. For event 109, value 0 sets the flag to 1 if type 0 or 3 is supported and leaves it at
  // -1 with only type 2, while value 5 gives 0.
  const Case cases[] = {
      {{}, 106, 2, 4, -1, -1},
      {{0, 2}, 106, 1, 32, 36, -1},
      {{3}, 106, 3, 64, 64, -1},
      {{}, 106, 9, -1, -1, -1},
      {{3}, 109, 0, -1, -1, 1},
      {{0}, 109, 0, -1, -1, 1},
      {{2}, 109, 0, -1, -1, -1},
      {{0}, 109, 5, -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "event " << c.event << " value " << c.value);
    // Must be in place before the event is recorded, because the masks are derived from this list.
    // It goes out of scope with the iteration, so cases do not influence each other.
    SupportedDrmTypes platform(c.supported);
    RkDrmParamsRecorder recorder;
    auto event = std::make_shared<RkEvent>();
    event->eventType = c.event;
    event->value = RkEventValue(c.value);
    recorder.RecordEvent(event);
    RkFlowRecordHolder holder;
    recorder.getParams(holder);
    // Fatal on purpose: std::get throws if the holder carries another kind of record.
    ASSERT_EQ(holder.type, kRecordTypeDrm);
    const RkDrmParams& drm = std::get<RkDrmParams>(holder.record);
    EXPECT_EQ(drm.drmTypeMask, c.drmTypeMask);
    EXPECT_EQ(drm.supportedDrmMask, c.supportedDrmMask);
    EXPECT_EQ(drm.drmSupportFlag, c.drmSupportFlag);
    // The raw value is kept even when no flag can be derived from it, as with supported type 2 and
    // value 0.
    EXPECT_EQ(drm.event109Value, c.event == 109 ? c.value : -1);
  }
  RkDrmParamsRecorder recorder;
  recorder.RecordEvent(nullptr);  // logged, nothing recorded
}

TEST(RkEventCenter, CollectParamsIgnoresAHolderOfAnotherType) {
  class Impostor : public RkFlowRecorderBase {
   public:
    void reset() override {}
    void getParams(RkFlowRecordHolder& out) override {
      RkBaseMediaParams media;
      media.event502Value = 42;
      out.type = kRecordTypeBaseMedia;  // answers for the configuration slot with base media
      out.record = media;
    }

   protected:
    void recordLocked(const RkEvent&) override {}
  };
  RkFlowRecorderSet set({kRecordTypeConfig});
  set.addRecorder(kRecordTypeConfig, std::make_shared<Impostor>());
  RkGeneralPlayFlowParams params;
  // A preset that is not a default: were the slot merely skipped, 77 would survive the collect.
  params.config.config102 = 77;
  set.collectParams(params);
  EXPECT_EQ(params.config.config102, -1);          // defaults in its place
  EXPECT_EQ(params.baseMedia.event502Value, -1);  // and nothing elsewhere
}

// A subscriber removed while an event is being published still receives
// that event; one added meanwhile does not.
TEST(RkEventCenter, PublishUsesTheSubscribersOfItsStart) {
  auto center = std::make_shared<RkEventCenter>();
  auto late = std::make_shared<RkBaseMediaParamsRecorder>();
  auto removed = std::make_shared<RkBaseMediaParamsRecorder>();
  class Meddler : public RkFlowRecorderBase {
   public:
    Meddler(RkEventCenter& c, std::shared_ptr<RkFlowRecorderBase> add, std::shared_ptr<RkFlowRecorderBase> remove)
        : center(c), toAdd(std::move(add)), toRemove(std::move(remove)) {}
    void reset() override {}
    void getParams(RkFlowRecordHolder&) override {}

   protected:
    void recordLocked(const RkEvent&) override {
      // Both calls re-enter the center during its own publish. Publishing therefore has to work on
      // a snapshot of the subscribers, and a plain mutex held across delivery would deadlock here.
      center.unsubscribe(toRemove);
      center.subscribe(toAdd);
    }

   private:
    RkEventCenter& center;
    std::shared_ptr<RkFlowRecorderBase> toAdd, toRemove;
  };
  // Subscribed ahead of `removed`, so that with delivery in subscription order the list changes
  // before `removed` has had its turn.
  center->subscribe(std::make_shared<Meddler>(*center, late, removed));
  center->subscribe(removed);
  postEvent(center, RkEventValue(int64_t{8}), 502);

  RkFlowRecordHolder holder;
  removed->getParams(holder);
  EXPECT_EQ(std::get<RkBaseMediaParams>(holder.record).event502Value, 8);
  late->getParams(holder);
  EXPECT_EQ(std::get<RkBaseMediaParams>(holder.record).event502Value, -1);
}

TEST(RkEventCenter, DrmParametersReachTheApplicationThroughTheLooper) {
  class AppCallback : public IRkFlowRecordCallback {
   public:
    int32_t onDrmParamsRecorded(const RkDrmParams& params) override {
      received = params.drmTypeMask;
      // An arbitrary marker, which shows that the callback's result travels back to the sender.
      return 17;
    }
    int32_t received = 0;
  };
  // Declared before the set and so destroyed after it, which keeps the looper alive while the set
  // goes away.
  RkHandlerThread looperThread;
  ASSERT_EQ(looperThread.start(), 0);
  auto callback = std::make_shared<AppCallback>();
  RkFlowRecorderSet set({kRecordTypeDrm});
  set.setRecordCallback(callback, nullptr);  // no looper: no handler
  EXPECT_EQ(set.messageHandler(), nullptr);
  set.setRecordCallback(callback, looperThread.GetLooper());
  ASSERT_NE(set.messageHandler(), nullptr);

  auto send = [&](int32_t type, IRkMessageParamsObject* object) {
    RkMessageQueue::MessageBlock block;
    block.msgType = type;
    // A synchronous send waits for the handler and returns its result, so `received` can be read
    // right after it without a lock.
    block.bSync = true;
    block.pParamsObject = object;
    return set.messageHandler()->SendMessage(block);
  };
  RkDrmParams drm;
  drm.drmTypeMask = 64;
  EXPECT_EQ(send(0, new RkDrmParamsObject(drm)), 17);
  EXPECT_EQ(callback->received, 64);
  EXPECT_EQ(send(1, new RkDrmParamsObject(drm)), 0);  // only message 0 is handled
  EXPECT_EQ(send(0, nullptr), 0);
  callback.reset();  // the application went away: the handler holds it weakly
  EXPECT_EQ(send(0, new RkDrmParamsObject(drm)), 0);
}

TEST(RkFlowRecorderRegistry, HoldsTheFourRecordersAndKeepsTheFirstRegistration) {
  RkFlowRecorderRegistry* registry = rkFlowRecorderRegistry();
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(registry, rkFlowRecorderRegistry());
  for (int32_t key : {0, 1, 2, 3}) EXPECT_TRUE(registry->contains(key));
  EXPECT_EQ(registry->create(4), nullptr);

  // The SDK's initialisation registers again: nothing changes.
  rkRegisterDefaultFlowRecorders();
  EXPECT_EQ(registry->size(), 4u);
  // Key 2 is taken, so the call is refused. The factory would make a DRM recorder, hence the
  // holder type below reveals whether the first registration survived.
  EXPECT_FALSE(registry->registerFactory(2, [] { return std::make_shared<RkDrmParamsRecorder>(); }));
  RkFlowRecordHolder holder;
  registry->create(2)->getParams(holder);
  EXPECT_EQ(holder.type, kRecordTypeBaseMedia);

  // Every call makes a new recorder; two of a type share nothing.
  auto a = registry->create(2);
  auto b = registry->create(2);
  ASSERT_NE(a, b);
  auto event = std::make_shared<RkEvent>();
  event->eventType = 502;
  event->value = RkEventValue(int64_t{5});
  a->RecordEvent(event);
  b->getParams(holder);
  EXPECT_EQ(std::get<RkBaseMediaParams>(holder.record).event502Value, -1);

  // Key 2 was covered above; these are the remaining keys with the record type that each must
  // produce.
  const struct {
    int32_t key;
    int32_t type;
  } kinds[] = {{0, kRecordTypeDrm}, {1, kRecordTypeGeneralTracking}, {3, kRecordTypeConfig}};
  for (const auto& k : kinds) {
    registry->create(k.key)->getParams(holder);
    EXPECT_EQ(holder.type, k.type);
  }
}
