#include "ui/toolkit/core/EventSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using UiLib::CEventSourceUI;
using UiLib::MakeDelegate;

namespace {

// A handler target that records its calls in a shared log.
struct Handler {
  std::string name;
  std::vector<std::string>* log;
  bool answer = true;
  CEventSourceUI* addTo = nullptr;  // a list to add `late` to while running
  Handler* late = nullptr;

  bool OnEvent(void* argument) {
    log->push_back(name + ":" + std::to_string(*static_cast<int*>(argument)));
    if (addTo) addTo->Add(MakeDelegate(late, &Handler::OnEvent));
    addTo = nullptr;
    return answer;
  }
  bool OnOther(void* argument) {
    log->push_back(name + " other:" + std::to_string(*static_cast<int*>(argument)));
    return true;
  }
};

}  // namespace

TEST(UiEventSource, HandlersRunInOrderUntilOneAnswersFalse) {
  std::vector<std::string> log;
  Handler a{"a", &log}, b{"b", &log, false}, c{"c", &log};
  struct Case {
    std::vector<Handler*> handlers;
    bool result;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {{}, true, {}},
      {{&a}, true, {"a:5"}},
      {{&a, &b, &c}, false, {"a:5", "b:5"}},  // the third is never called
      {{&a, &c}, true, {"a:5", "c:5"}},
      {{&b, &a}, false, {"b:5"}},
  };
  for (const Case& test : cases) {
    CEventSourceUI source;
    for (Handler* h : test.handlers) source += MakeDelegate(h, &Handler::OnEvent);
    EXPECT_EQ(static_cast<bool>(source), !test.handlers.empty());
    log.clear();
    int argument = 5;
    EXPECT_EQ(source.Invoke(&argument), test.result);
    EXPECT_EQ(log, test.calls);
  }
}

// A pair (target, function) is listed once; the same target with another
// function, or another target with the same function, is a new entry.
TEST(UiEventSource, EqualDelegatesAreListedOnce) {
  std::vector<std::string> log;
  Handler a{"a", &log}, b{"b", &log};
  CEventSourceUI source;
  const auto first = MakeDelegate(&a, &Handler::OnEvent);
  source.Add(first);
  source.Add(MakeDelegate(&a, &Handler::OnEvent));
  EXPECT_EQ(source.GetCount(), 1);
  source.Add(MakeDelegate(&a, &Handler::OnOther));
  source.Add(MakeDelegate(&b, &Handler::OnEvent));
  EXPECT_EQ(source.GetCount(), 3);
  EXPECT_TRUE(first.Equals(MakeDelegate(&a, &Handler::OnEvent)));
  EXPECT_FALSE(first.Equals(MakeDelegate(&b, &Handler::OnEvent)));
  EXPECT_FALSE(first.Equals(MakeDelegate(&a, &Handler::OnOther)));
  // The list holds copies: the caller's delegate may go away.
  {
    const auto temporary = MakeDelegate(&b, &Handler::OnOther);
    source.Add(temporary);
  }
  int argument = 1;
  EXPECT_TRUE(source.Invoke(&argument));
  EXPECT_EQ(log, (std::vector<std::string>{"a:1", "a other:1", "b:1", "b other:1"}));
  std::unique_ptr<UiLib::CDelegateBase> copy(first.Copy());
  EXPECT_TRUE(copy->Equals(first));
  EXPECT_EQ(copy->GetTarget(), &a);
}

// The count is read before every call: a handler added while the list runs
// runs in the same pass, even when the array had to grow.
TEST(UiEventSource, HandlersAddedWhileRunningRunInThatPass) {
  std::vector<std::string> log;
  std::vector<std::unique_ptr<Handler>> handlers;
  CEventSourceUI source;
  Handler late{"late", &log};
  for (int i = 0; i < 10; ++i) {
    handlers.push_back(std::make_unique<Handler>(Handler{"h" + std::to_string(i), &log}));
    source.Add(MakeDelegate(handlers.back().get(), &Handler::OnEvent));
  }
  handlers[3]->addTo = &source;
  handlers[3]->late = &late;
  int argument = 2;
  EXPECT_TRUE(source.Invoke(&argument));
  EXPECT_EQ(source.GetCount(), 11);
  ASSERT_EQ(log.size(), 11u);
  EXPECT_EQ(log.back(), "late:2");
}
