/*
 * Runs the same locking scenarios over the system and the portable form of the reader-writer lock,
 * then checks how the factory picks between them. Where the order of arrival matters, a test
 * starts an Actor and waits until the kernel shows its thread asleep, so it knows the thread is
 * queued without relying on timed sleeps. Latches prove that readers are inside together, and a
 * Journal records who got in first.
 */
#include "apps/docviewer/office_view/RWLock.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <latch>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using docviewer::RWLockWrapper;

// The kernel's thread id, which names the folder under /proc/self/task; std::thread's own id would
// not do.
pid_t currentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Whether the thread sleeps in the kernel (state S): after it announced that
// it is about to lock, that can only be the lock's wait.
bool threadSleeps(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state letter stands two places after the name's closing bracket, as in "12 (a) b) S 1".
  // The search runs from the end because the name may hold brackets itself. A thread that has gone
  // leaves the text empty, which counts as not asleep.
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

// A thread that runs `body` after publishing its id; `blocked()` returns once
// it sleeps.
class Actor {
 public:
  // Returns only after the thread has stored its id, so blocked() can be called straight away.
  explicit Actor(std::function<void()> body)
      : thread_([this, body = std::move(body)] {
          tid_.store(currentTid());
          started_.count_down();
          body();
        }) {
    started_.wait();
  }
  ~Actor() {
    if (thread_.joinable()) thread_.join();
  }
  // Spins without a limit, so call it only where the lock has to hold the thread back: a body that
  // runs to its end never satisfies it.
  void blocked() const {
    while (!threadSleeps(tid_.load())) std::this_thread::yield();
  }
  void join() { thread_.join(); }

 private:
  std::latch started_{1};
  std::atomic<pid_t> tid_{0};
  // Declared last: the thread starts while the members are being constructed and uses the latch
  // and the id at once.
  std::thread thread_;
};

// Has a mutex of its own, so that recording stays sound even if the lock under test lets two
// threads in.
class Journal {
 public:
  void add(const std::string& entry) {
    std::lock_guard<std::mutex> guard(mutex_);
    entries_.push_back(entry);
  }
  std::string text() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::string out;
    for (const auto& e : entries_) out += e + " ";
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

class RWLockTest : public ::testing::TestWithParam<bool> {
 protected:
  std::unique_ptr<RWLockWrapper> make() {
    return GetParam() ? docviewer::CreateSystemRWLock() : docviewer::CreatePortableRWLock();
  }
};

TEST_P(RWLockTest, ReadersShareTheLock) {
  auto lock = make();
  std::latch bothInside(2);
  auto reader = [&] {
    lock->ReadLock();
    bothInside.arrive_and_wait();  // deadlocks unless both hold it at once
    lock->ReadUnlock();
  };
  std::thread a(reader), b(reader);
  a.join();
  b.join();
}

TEST_P(RWLockTest, WriterArrivingAfterReadersGoesBeforeLaterReaders) {
  auto lock = make();
  Journal journal;
  lock->ReadLock();
  Actor writer([&] {
    lock->WriteLock();
    journal.add("W");
    lock->WriteUnlock();
  });
  writer.blocked();
  Actor lateReader([&] {
    lock->ReadLock();
    journal.add("R");
    lock->ReadUnlock();
  });
  // Only a reader holds the lock here, yet the late reader must sleep because a writer is already
  // waiting. A lock that favoured readers would let it in.
  lateReader.blocked();
  EXPECT_EQ(journal.text(), "");
  lock->ReadUnlock();
  writer.join();
  lateReader.join();
  EXPECT_EQ(journal.text(), "W R ");
}

TEST_P(RWLockTest, WriterReleaseLetsAllWaitingReadersInTogether) {
  auto lock = make();
  lock->WriteLock();
  // A reader keeps its lock until three are inside, so waking them one after another would hang
  // here. The actors are declared after the lock and the latch, and so are joined before those go.
  std::latch allInside(3);
  auto reader = [&] {
    lock->ReadLock();
    allInside.arrive_and_wait();
    lock->ReadUnlock();
  };
  Actor a(reader), b(reader), c(reader);
  a.blocked();
  b.blocked();
  c.blocked();
  lock->WriteUnlock();
}

TEST_P(RWLockTest, WritersTakeTurnsAndExcludeEachOther) {
  auto lock = make();
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  Journal journal;
  // Held by the test until both writers are queued, so that they really compete for the release.
  lock->WriteLock();
  auto writer = [&](const char* name) {
    // The name is captured by value because the returned closure outlives the call that made it.
    return [&, name] {
      lock->WriteLock();
      // fetch_add gives the count before the addition: 0 for a writer alone, 1 or more if another
      // is still inside.
      if (inside.fetch_add(1) != 0) overlapped = true;
      journal.add(name);
      inside.fetch_sub(1);
      lock->WriteUnlock();
    };
  };
  Actor first(writer("A")), second(writer("B"));
  first.blocked();
  second.blocked();
  lock->WriteUnlock();
  first.join();
  second.join();
  EXPECT_FALSE(overlapped.load());
  const std::string order = journal.text();
  EXPECT_TRUE(order == "A B " || order == "B A ") << order;
}

TEST_P(RWLockTest, LastReaderLeavingWithNoWriterKeepsTheLockUsable) {
  auto lock = make();
  lock->ReadLock();
  // Taken again by the same thread, which must not block as no writer is waiting.
  lock->ReadLock();
  lock->ReadUnlock();
  lock->ReadUnlock();
  lock->WriteLock();
  lock->WriteUnlock();
  lock->ReadLock();
  lock->ReadUnlock();
}

TEST_P(RWLockTest, ManyThreadsKeepTheInvariant) {
  auto lock = make();
  int readers = 0;
  bool writer = false;
  std::atomic<bool> broken{false};
  // Guards the two plain counters, and is released between entering and leaving. Holding it over
  // the whole stay would itself keep the threads apart and hide a lock that fails to.
  std::mutex counts;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // One turn in three writes, which is 100 writes and 200 reads per thread; adding t shifts
        // the turns, so thread 0 writes at 0, 3, 6 and thread 1 at 2, 5, 8.
        if ((i + t) % 3 == 0) {
          lock->WriteLock();
          {
            std::lock_guard<std::mutex> g(counts);
            if (writer || readers != 0) broken = true;
            writer = true;
          }
          {
            std::lock_guard<std::mutex> g(counts);
            writer = false;
          }
          lock->WriteUnlock();
        } else {
          lock->ReadLock();
          {
            std::lock_guard<std::mutex> g(counts);
            if (writer) broken = true;
            ++readers;
          }
          {
            std::lock_guard<std::mutex> g(counts);
            --readers;
          }
          lock->ReadUnlock();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(broken.load());
}

INSTANTIATE_TEST_SUITE_P(BothForms, RWLockTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "System" : "Portable"; });

TEST(RWLockFactory, ProbeChoosesTheFormAndTestsCanForceIt) {
  EXPECT_TRUE(docviewer::SystemRWLockAvailable());  // glibc lets writer preference be set
  docviewer::ForceRWLockProbeForTesting(false);
  EXPECT_FALSE(docviewer::SystemRWLockAvailable());
  // The lock made while the probe is forced to false must have the portable type, and the one made
  // under true a different type.
  auto portable = docviewer::CreateRWLock();
  docviewer::ForceRWLockProbeForTesting(true);
  auto system = docviewer::CreateRWLock();
  docviewer::ResetRWLockProbeForTesting();
  EXPECT_NE(typeid(*portable).name(), typeid(*system).name());
  EXPECT_EQ(typeid(*docviewer::CreatePortableRWLock()).name(), typeid(*portable).name());
}

}  // namespace
