/*
 * Tests the C++ wrapper from both sides: calls go in through the C tables a module returns from
 * GetPluginInterface, and what the wrapper sends out arrives at a fake browser. TestModule creates
 * instances that write their construction, Init, events and deletion to a shared Journal, so a
 * test can compare one ordered list of lines. Strings and dictionaries need a current module,
 * which the fixture sets; the last test runs without one. The fake browser's counts of live
 * variables and resources show whether references are given back.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/pepper/Graphics3DClient.h"
#include "platform/pepper/Instance.h"
#include "platform/pepper/Module.h"
#include "platform/pepper/Var.h"
#include "platform/pepper/VarDictionary.h"
#include "platform/pepper/c/PepperBrowser.h"
#include "platform/pepper/testing/TestBrowser.h"

namespace ppt = platform::pepper::testing;

namespace {

struct Journal {
  std::vector<std::string> lines;
};

// Writes what happens to it into the journal, which must outlive it because the destructor writes
// too. The kind names the object in those lines, and initResult is what Init reports back.
class RecordingInstance : public pp::Instance {
 public:
  RecordingInstance(PP_Instance handle, Journal& journal, std::string kind, bool initResult)
      : pp::Instance(handle), journal_(journal), kind_(std::move(kind)), initResult_(initResult) {
    journal_.lines.push_back("new " + kind_);
  }
  ~RecordingInstance() override { journal_.lines.push_back("delete " + kind_); }
  bool Init(uint32_t argc, const char*[], const char*[]) override {
    journal_.lines.push_back("init " + std::to_string(argc));
    return initResult_;
  }
  void HandleMessage(const pp::Var& message) override { journal_.lines.push_back("message " + message.AsString()); }
  void DidChangeView(const pp::View& view) override {
    const pp::Rect r = view.GetRect();
    journal_.lines.push_back("view " + std::to_string(r.width) + "x" + std::to_string(r.height));
  }

 private:
  Journal& journal_;
  std::string kind_;
  bool initResult_;
};

// Graphics3DClient gets this object as its instance, so RecordingInstance has to stay the first
// base: bases are constructed in the order they are listed.
class DrawingInstance : public RecordingInstance, public pp::Graphics3DClient {
 public:
  DrawingInstance(PP_Instance handle, Journal& journal)
      : RecordingInstance(handle, journal, "drawing", true), pp::Graphics3DClient(this), journal_(journal) {}
  void Graphics3DContextLost() override { journal_.lines.push_back("lost"); }

 private:
  Journal& journal_;
};

// Chooses by the first attribute's value; "none" makes the attribute form
// decline, so the plain form runs.
class TestModule : public pp::Module {
 public:
  explicit TestModule(Journal& journal) : journal_(journal) {}
  pp::Instance* CreateInstance(PP_Instance handle) override {
    return new RecordingInstance(handle, journal_, "plain", true);
  }
  pp::Instance* CreateInstance(PP_Instance handle, uint32_t argc, const char*[], const char* argv[]) override {
    // argc is tested first, since with no attributes there is no argv[0] to read. A null value
    // declines in the same way as "none".
    if (argc == 0 || !argv[0]) return nullptr;
    const std::string value = argv[0];
    if (value == "none") return nullptr;
    if (value == "drawing") return new DrawingInstance(handle, journal_);
    return new RecordingInstance(handle, journal_, value, value != "refuse-init");
  }

 private:
  Journal& journal_;
};

class PepperWrapperTest : public ::testing::Test {
 protected:
  // The module has its browser getter and core table before it becomes current, and it is current
  // before a test makes a pp::Var.
  void SetUp() override {
    module_ = std::make_unique<TestModule>(journal_);
    module_->setBrowser(1, ppt::TestBrowser::getter());
    module_->setCore(static_cast<const PPB_Core_1_0*>(browser_.getInterface(PPB_CORE_INTERFACE_1_0)));
    pp::Module::SetCurrent(module_.get());
    instanceTable_ = static_cast<const PPP_Instance_1_1*>(module_->GetPluginInterface(PPP_INSTANCE_INTERFACE_1_1));
    ASSERT_NE(instanceTable_, nullptr);
  }
  void TearDown() override {
    // Deleting the module deletes instances still alive, so it happens while the module is
    // current. Clearing the pointer afterwards keeps it from dangling and lets the test without a
    // module find none.
    module_.reset();
    pp::Module::SetCurrent(nullptr);
  }

  bool create(PP_Instance handle, std::vector<const char*> names, std::vector<const char*> values) {
    return instanceTable_->DidCreate(handle, static_cast<uint32_t>(names.size()), names.data(), values.data()) !=
           PP_FALSE;
  }

  ppt::TestBrowser browser_;
  // Declared before module_ and so destroyed after it; instances deleted by the module still write
  // here.
  Journal journal_;
  std::unique_ptr<TestModule> module_;
  const PPP_Instance_1_1* instanceTable_ = nullptr;
};

}  // namespace

// The journal shows the path taken: "none", a null value and an empty list end in the plain form,
// while "refuse-init" is constructed, refused by Init and deleted, leaving its handle without an
// instance.
TEST_F(PepperWrapperTest, CreationOffersAttributesFirstThenFallsBackAndInitDecides) {
  struct Case {
    std::vector<const char*> names;
    std::vector<const char*> values;
    bool created;
    std::vector<std::string> journal;
  } cases[] = {
      {{"type"}, {"special"}, true, {"new special", "init 1"}},
      {{"type"}, {"none"}, true, {"new plain", "init 1"}},
      {{"type"}, {nullptr}, true, {"new plain", "init 1"}},
      {{}, {}, true, {"new plain", "init 0"}},
      {{"type", "x"}, {"refuse-init", "y"}, false, {"new refuse-init", "init 2", "delete refuse-init"}},
  };
  // A new handle for each case, 10 to 14, because instances from earlier cases stay alive and a
  // live handle is refused.
  PP_Instance handle = 10;
  for (const Case& c : cases) {
    journal_.lines.clear();
    EXPECT_EQ(create(handle, c.names, c.values), c.created) << handle;
    EXPECT_EQ(journal_.lines, c.journal) << handle;
    EXPECT_EQ(module_->InstanceForPPInstance(handle) != nullptr, c.created) << handle;
    ++handle;
  }
}

TEST_F(PepperWrapperTest, RuntimeCallsReachTheInstanceAndDestroyDeletesIt) {
  ASSERT_TRUE(create(5, {"type"}, {"a"}));
  auto* messaging = static_cast<const PPP_Messaging_1_0*>(module_->GetPluginInterface(PPP_MESSAGING_INTERFACE_1_0));
  ASSERT_NE(messaging, nullptr);
  PP_Var text = browser_.makeString("hello");
  messaging->HandleMessage(5, text);
  messaging->HandleMessage(99, text);  // no such instance: nothing
  // Gives back the test's own reference. If the wrapper had kept one from either message,
  // liveVars() below would not be 0.
  browser_.release(text);
  const PP_Resource view = browser_.makeView(PP_Rect{{0, 0}, {400, 300}}, PP_Rect{{0, 0}, {400, 300}});
  instanceTable_->DidChangeView(5, view);
  browser_.releaseResource(view);
  instanceTable_->DidDestroy(5);
  instanceTable_->DidDestroy(5);  // twice: nothing more
  EXPECT_EQ(journal_.lines, (std::vector<std::string>{"new a", "init 1", "message hello", "view 400x300", "delete a"}));
  EXPECT_EQ(browser_.liveVars(), 0u);
  EXPECT_EQ(browser_.liveResources(), 0u);
}

TEST_F(PepperWrapperTest, PluginInterfacesAndTheOneADrawingInstanceRegisters) {
  for (const char* name : {PPP_INSTANCE_INTERFACE_1_1, PPP_MESSAGING_INTERFACE_1_0, PPP_INPUT_EVENT_INTERFACE_0_1}) {
    EXPECT_NE(module_->GetPluginInterface(name), nullptr) << name;
  }
  // The module does not offer this table until an instance that is a Graphics3DClient has been
  // created.
  EXPECT_EQ(module_->GetPluginInterface(PPP_GRAPHICS_3D_INTERFACE_1_0), nullptr);
  // The version is part of the name; having 1.1 does not answer for 1.0.
  EXPECT_EQ(module_->GetPluginInterface("PPP_Instance;1.0"), nullptr);
  ASSERT_TRUE(create(3, {"type"}, {"drawing"}));
  auto* graphics = static_cast<const PPP_Graphics3D_1_0*>(module_->GetPluginInterface(PPP_GRAPHICS_3D_INTERFACE_1_0));
  ASSERT_NE(graphics, nullptr);
  graphics->Graphics3DContextLost(3);
  graphics->Graphics3DContextLost(4);
  EXPECT_EQ(journal_.lines.back(), "lost");
}

TEST_F(PepperWrapperTest, ACreationOnALiveHandleIsRefusedAndTheLiveInstanceStays) {
  ASSERT_TRUE(create(7, {"type"}, {"first"}));
  pp::Instance* const live = module_->InstanceForPPInstance(7);
  // Whichever form would make the second object, none is made: the runtime
  // gets a failure and the first instance keeps the handle.
  const std::vector<const char*> seconds[] = {{"second"}, {"none"}, {"refuse-init"}, {"drawing"}};
  for (const auto& value : seconds) {
    SCOPED_TRACE(value[0]);
    journal_.lines.clear();
    EXPECT_FALSE(create(7, {"type"}, value));
    // Empty means the refusal came before construction; an object made and deleted again would
    // have left "new" and "delete" lines.
    EXPECT_TRUE(journal_.lines.empty());
    EXPECT_EQ(module_->InstanceForPPInstance(7), live);
    EXPECT_EQ(module_->current_instances().size(), 1u);
  }
  auto* messaging = static_cast<const PPP_Messaging_1_0*>(module_->GetPluginInterface(PPP_MESSAGING_INTERFACE_1_0));
  PP_Var text = browser_.makeString("still");
  messaging->HandleMessage(7, text);
  browser_.release(text);
  instanceTable_->DidDestroy(7);
  EXPECT_EQ(journal_.lines, (std::vector<std::string>{"message still", "delete first"}));
  // The handle is free again once destroyed.
  journal_.lines.clear();
  EXPECT_TRUE(create(7, {"type"}, {"again"}));
  EXPECT_EQ(journal_.lines, (std::vector<std::string>{"new again", "init 1"}));
}

TEST_F(PepperWrapperTest, ModuleDeletesInstancesTheRuntimeLeftAlive) {
  ASSERT_TRUE(create(1, {"type"}, {"a"}));
  ASSERT_TRUE(create(2, {"type"}, {"b"}));
  // Both instances are deleted here without DidDestroy. The journal belongs to the fixture, so it
  // can still be read.
  module_.reset();
  EXPECT_EQ(journal_.lines, (std::vector<std::string>{"new a", "init 1", "new b", "init 1", "delete a", "delete b"}));
}

namespace {

class PostObserver : public ppt::TestBrowser::Observer {
 public:
  void posted(PP_Instance instance, const ppt::VarTree& message, const char* via) override {
    lines.push_back(std::to_string(instance) + " " + message.text + " via " + via);
  }
  void console(PP_Instance instance, PP_LogLevel level, const ppt::VarTree& value) override {
    lines.push_back(std::to_string(instance) + " console " + std::to_string(level) + " " + value.text);
  }
  std::vector<std::string> lines;
};

}  // namespace

TEST_F(PepperWrapperTest, PostsPreferMessagingOneTwoThenOneZeroThenGoNowhere) {
  PostObserver observer;
  browser_.setObserver(&observer);
  ASSERT_TRUE(create(7, {"type"}, {"a"}));
  pp::Instance* instance = module_->InstanceForPPInstance(7);
  instance->PostMessage(pp::Var("one"));
  instance->LogToConsole(PP_LOGLEVEL_ERROR, pp::Var("bad"));
  // Withheld while the instance is alive and has already posted, so the next post has to notice
  // the change and take 1.0.
  browser_.withhold(PPB_MESSAGING_INTERFACE_1_2);
  instance->PostMessage(pp::Var("two"));
  browser_.withhold(PPB_MESSAGING_INTERFACE_1_0);
  browser_.withhold(PPB_CONSOLE_INTERFACE_1_0);
  // With no table left, the post and the log line vanish without an error and without reaching the
  // observer.
  instance->PostMessage(pp::Var("three"));
  instance->LogToConsole(PP_LOGLEVEL_LOG, pp::Var("lost"));
  // The observer is a local and dies before browser_, so it must be taken off first.
  browser_.setObserver(nullptr);
  EXPECT_EQ(observer.lines, (std::vector<std::string>{"7 one via PPB_Messaging;1.2", "7 console 3 bad",
                                                      "7 two via PPB_Messaging;1.0"}));
}

// Apart from double to int, a value of another type gives the empty result: "7" and true are both
// 0 as int, and 7 is false as bool. Doubles are cut toward zero (7.9 to 7, -3.7 to -3) and held to
// the int32 limits (1e300 gives INT32_MAX); NaN gives 0.
TEST_F(PepperWrapperTest, VarConversionsNeverFailAndHoldDoublesToTheIntRange) {
  struct Case {
    pp::Var var;
    int32_t asInt;
    std::string asString;
    bool asBool;
  } cases[] = {
      {pp::Var(int32_t{7}), 7, "", false},
      {pp::Var(7.9), 7, "", false},
      {pp::Var(-3.7), -3, "", false},
      {pp::Var(1e300), INT32_MAX, "", false},
      {pp::Var(-1e300), INT32_MIN, "", false},
      {pp::Var(std::nan("")), 0, "", false},
      {pp::Var("7"), 0, "7", false},
      {pp::Var(true), 0, "", true},
      {pp::Var(pp::Var::Null()), 0, "", false},
      {pp::Var(), 0, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.var.AsInt(), c.asInt);
    EXPECT_EQ(c.var.AsString(), c.asString);
    EXPECT_EQ(c.var.AsBool(), c.asBool);
  }
}

TEST_F(PepperWrapperTest, CopiesShareAValueAndTheLastReleasesIt) {
  ASSERT_EQ(browser_.liveVars(), 0u);
  {
    // The variables live in this inner scope, so that liveVars() after it counts just what was not
    // released.
    pp::VarDictionary dict;
    ASSERT_TRUE(dict.is_dictionary());
    EXPECT_TRUE(dict.Set(pp::Var("name"), pp::Var("text")));
    EXPECT_TRUE(dict.Set(pp::Var("n"), pp::Var(int32_t{3})));
    pp::VarDictionary inner;
    inner.Set(pp::Var("deep"), pp::Var(true));
    dict.Set(pp::Var("inner"), inner);
    EXPECT_FALSE(dict.Set(pp::Var(int32_t{1}), pp::Var("key is no string")));

    pp::Var copy = dict;
    pp::VarDictionary again(copy);  // shares, no new dictionary
    EXPECT_EQ(again.Get(pp::Var("name")).AsString(), "text");
    EXPECT_EQ(again.Get(pp::Var("n")).AsInt(), 3);
    EXPECT_TRUE(pp::VarDictionary(again.Get(pp::Var("inner"))).Get(pp::Var("deep")).AsBool());
    EXPECT_TRUE(again.Get(pp::Var("missing")).is_undefined());
    again.Delete(pp::Var("name"));
    // Deleted through again, gone from dict: both refer to one dictionary.
    EXPECT_FALSE(dict.HasKey(pp::Var("name")));
    EXPECT_TRUE(dict.HasKey(pp::Var("n")));

    // A Var of another type is not converted; a new empty dictionary is made instead.
    pp::VarDictionary fresh(pp::Var("not a dictionary"));
    EXPECT_TRUE(fresh.is_dictionary());
    EXPECT_FALSE(fresh.HasKey(pp::Var("n")));
    EXPECT_GT(browser_.liveVars(), 0u);
  }
  EXPECT_EQ(browser_.liveVars(), 0u);
}

// A plain TEST, since the fixture would set a module. Without one, making a string or a dictionary
// gives undefined instead of crashing, and Set on it returns false.
TEST(PepperWrapperNoModuleTest, WithoutAModuleStringsAndDictionariesStayUndefined) {
  ASSERT_EQ(pp::Module::Get(), nullptr);
  EXPECT_TRUE(pp::Var("text").is_undefined());
  pp::VarDictionary dict;
  EXPECT_FALSE(dict.Set(pp::Var("a"), pp::Var(int32_t{1})));
  EXPECT_TRUE(dict.Get(pp::Var("a")).is_undefined());
}
