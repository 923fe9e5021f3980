// The plug-in list as the player drives it: recording plug-ins write what
// they are told into one shared journal, so each case reads the order of
// calls across plug-ins.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "media/api/IRkMap.h"
#include "media/api/IRkPlugin.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkPluginManager.h"
#include "media/api/testing/RecordingLogCallback.h"

namespace {

using rk_lorvex::testing::RecordingLogCallback;
using Journal = std::vector<std::string>;

// Writes one line per callback, such as "a.attach" or "a.event(7,null)", which the tests compare
// as literal text, so a change of wording here breaks their expectations. The journal is held by
// reference and must outlive the plug-in.
class RecordingPlugin final : public IRkPlugin {
 public:
  RecordingPlugin(std::string name, Journal& journal) : m_name(std::move(name)), m_journal(journal) {}

  // Runs inside the next OnEvent, once.
  std::function<void()> duringEvent;
  IRkMap* lastInfo = nullptr;

  void OnAttach() override { m_journal.push_back(m_name + ".attach"); }
  void OnDetach() override { m_journal.push_back(m_name + ".detach"); }
  void OnEvent(int32_t eventId, IRkMap* info) override {
    lastInfo = info;
    m_journal.push_back(m_name + ".event(" + std::to_string(eventId) + (info ? ",map)" : ",null)"));
    // The member is emptied before the callback runs, so an event dispatched from inside the
    // callback cannot start it again. The event's own entry is already written, which puts
    // whatever the callback causes after it.
    if (duringEvent) std::exchange(duringEvent, nullptr)();
  }

 private:
  const std::string m_name;
  Journal& m_journal;
};

class RkPluginManagerTest : public ::testing::Test {
 protected:
  // Declaration order matters: the plug-ins bind a reference to the journal, and the manager,
  // declared last, is destroyed first, while the plug-ins it points to still exist.
  Journal journal;
  RecordingPlugin a{"a", journal}, b{"b", journal}, c{"c", journal};
  RkPluginManager manager;

  // Who the list reaches now, in order, without changing it.
  Journal listed() {
    // Asks by dispatching event 1: the entries past this mark are the answer, and the journal is
    // then cut back to the mark. A duringEvent that is still set would run here and might change
    // the list.
    const size_t before = journal.size();
    manager.DispatchEvent(1, nullptr);
    Journal reached(journal.begin() + static_cast<ptrdiff_t>(before), journal.end());
    journal.resize(before);
    return reached;
  }
};

TEST_F(RkPluginManagerTest, AddKeepsOrderAndEachPluginOnce) {
  manager.AddPlugin(&a);
  manager.AddPlugin(&b);
  // The second add of the same pointer brings no second attach and leaves the plug-in in its first
  // position.
  manager.AddPlugin(&a);
  manager.AddPlugin(&c);
  EXPECT_EQ(journal, (Journal{"a.attach", "b.attach", "c.attach"}));
  EXPECT_EQ(listed(), (Journal{"a.event(1,null)", "b.event(1,null)", "c.event(1,null)"}));
}

TEST_F(RkPluginManagerTest, RemoveCases) {
  struct Row {
    const char* what;
    std::vector<RecordingPlugin*> added;
    RecordingPlugin* removed;
    Journal told;    // what the remove call tells
    Journal listed;  // who is listed afterwards
  };
  // A plug-in that was never added is still told to detach as long as the list holds others, while
  // an empty list tells nobody. The two rows with an unlisted plug-in pin down that difference.
  const Row rows[] = {
      {"empty list", {}, &a, {}, {}},
      {"listed, order of the rest kept", {&a, &b, &c}, &b, {"b.detach"}, {"a.event(1,null)", "c.event(1,null)"}},
      {"not listed: told, list unchanged", {&a, &b}, &c, {"c.detach"}, {"a.event(1,null)", "b.event(1,null)"}},
      {"the last one", {&a}, &a, {"a.detach"}, {}},
  };
  for (const Row& row : rows) {
    RkPluginManager fresh;
    for (RecordingPlugin* plugin : row.added) fresh.AddPlugin(plugin);
    // Drops the attach entries, so that the journal holds only what the remove call causes.
    journal.clear();
    fresh.RemovePlugin(row.removed);
    EXPECT_EQ(journal, row.told) << row.what;
    journal.clear();
    fresh.DispatchEvent(1, nullptr);
    EXPECT_EQ(journal, row.listed) << row.what;
  }
}

TEST_F(RkPluginManagerTest, RemoveAllDetachesInOrderAndTheListCanBeFilledAgain) {
  manager.AddPlugin(&a);
  manager.AddPlugin(&b);
  journal.clear();
  manager.RemoveAllPlugins();
  EXPECT_EQ(journal, (Journal{"a.detach", "b.detach"}));
  EXPECT_TRUE(listed().empty());
  manager.RemoveAllPlugins();
  manager.RemovePlugin(&a);
  // The two entries are the detaches from the first RemoveAllPlugins; listed() took its own
  // entries back out.
  EXPECT_EQ(journal.size(), 2u) << "an empty list tells nobody";
  manager.AddPlugin(&b);
  EXPECT_EQ(listed(), Journal{"b.event(1,null)"});
}

TEST_F(RkPluginManagerTest, DispatchHandsTheCallersMapWithoutAReference) {
  manager.AddPlugin(&a);
  manager.AddPlugin(&b);
  journal.clear();
  IRkMap* info = RkGetUtilsFactory()->CreateMap();
  ASSERT_NE(info, nullptr);
  manager.DispatchEvent(109, info);
  manager.DispatchEvent(100, nullptr);
  EXPECT_EQ(journal, (Journal{"a.event(109,map)", "b.event(109,map)", "a.event(100,null)", "b.event(100,null)"}));
  // AddRef answers the new count, so 2 means the count was 1 and neither dispatch kept a
  // reference. The two releases below give back this one and the one from CreateMap.
  EXPECT_EQ(info->AddRef(), 2) << "the caller's reference is the only one";
  info->Release();
  EXPECT_EQ(info->Release(), 0);
}

TEST_F(RkPluginManagerTest, NullPluginIsIgnoredWithAWarning) {
  RecordingLogCallback log;
  manager.AddPlugin(nullptr);
  manager.AddPlugin(&a);
  manager.RemovePlugin(nullptr);
  EXPECT_EQ(journal, Journal{"a.attach"});
  EXPECT_EQ(listed(), Journal{"a.event(1,null)"});
  for (const char* text : {"AddPlugin", "RemovePlugin"}) {
    // One warning for each null call, found by the method name in its text; adding a real plug-in
    // in between must not log a line with that name.
    const auto lines = log.find(text);
    ASSERT_EQ(lines.size(), 1u) << text << "\n" << log.all();
    EXPECT_EQ(lines[0].level, RK_PLAYER_LOG_LEVEL_WARNING);
  }
}

TEST_F(RkPluginManagerTest, PluginsMayChangeTheListFromTheirOwnCallbacks) {
  // An event reaches those listed when it starts and still listed at their
  // turn: a plug-in removed meanwhile may be gone, one added waits for the next.
  manager.AddPlugin(&a);
  manager.AddPlugin(&b);
  journal.clear();
  // Both changes happen while event 7 is at its first plug-in: b is detached at once and misses
  // the event, c is attached at once but hears only the next one.
  a.duringEvent = [this] {
    manager.RemovePlugin(&b);
    manager.AddPlugin(&c);
  };
  manager.DispatchEvent(7, nullptr);
  EXPECT_EQ(journal, (Journal{"a.event(7,null)", "b.detach", "c.attach"}));
  EXPECT_EQ(listed(), (Journal{"a.event(1,null)", "c.event(1,null)"}));

  journal.clear();
  // Removing the plug-in whose turn it is must not make the dispatch skip the one after it, so c
  // still gets event 8.
  a.duringEvent = [this] { manager.RemovePlugin(&a); };
  manager.DispatchEvent(8, nullptr);
  EXPECT_EQ(journal, (Journal{"a.event(8,null)", "a.detach", "c.event(8,null)"}));
  EXPECT_EQ(listed(), Journal{"c.event(1,null)"});

  // A detach callback that adds a plug-in: that one is detached too.
  journal.clear();
  RecordingPlugin d("d", journal);
  // Writes nothing to the journal itself, so the expected entries show only c and d. The pointer
  // is taken out before AddPlugin runs, so d is handed over once.
  struct AddingOnDetach final : IRkPlugin {
    RkPluginManager* manager;
    IRkPlugin* added;
    void OnAttach() override {}
    void OnDetach() override { manager->AddPlugin(std::exchange(added, nullptr)); }
    void OnEvent(int32_t, IRkMap*) override {}
  } adding;
  adding.manager = &manager;
  adding.added = &d;
  manager.AddPlugin(&adding);
  // The list grows while it is being emptied: detaching the helper adds d, and the call goes on
  // until d is detached as well.
  manager.RemoveAllPlugins();
  EXPECT_EQ(journal, (Journal{"c.detach", "d.attach", "d.detach"}));
  EXPECT_TRUE(listed().empty());
}

TEST(RkPluginManagerLifetime, DestructionCallsNoPlugin) {
  Journal journal;
  RecordingPlugin plugin("p", journal);
  {
    RkPluginManager manager;
    // The manager goes out of scope with the plug-in still listed, and no detach follows. An owner
    // that wants its plug-ins told has to call RemoveAllPlugins first.
    manager.AddPlugin(&plugin);
  }
  EXPECT_EQ(journal, Journal{"p.attach"});
}

}  // namespace
