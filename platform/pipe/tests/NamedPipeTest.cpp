#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <future>
#include <string>
#include <thread>

#include "platform/pipe/NamedPipe.h"
#include "platform/pipe/NamedPipeClient.h"
#include "platform/pipe/NamedPipeWriter.h"
#include "platform/pipe/PipeErrors.h"
#include "platform/pipe/PipePath.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/UniqueFd.h"
#include "support/testing/AsyncCall.h"

namespace pp = platform::pipe;
using Status = pp::NamedPipe::Status;

namespace {

class NamedPipeTest : public ::testing::Test {
 protected:
  std::unique_ptr<pp::NamedPipe> create(const std::string& name) {
    std::unique_ptr<pp::NamedPipe> pipe;
    EXPECT_EQ(pp::NamedPipe::create(name, pipe), 0) << name;
    return pipe;
  }
  std::unique_ptr<pp::NamedPipeWriter> open(const std::string& name) {
    std::unique_ptr<pp::NamedPipeWriter> writer;
    EXPECT_EQ(pp::NamedPipeWriter::open(name, writer), 0) << name;
    return writer;
  }
  std::string pipeDir() const { return rt_.path() + "/pipe/"; }

  // Waits for a peer (unless one is connected) and reads `size` bytes on
  // another thread: what came, or "failed".
  std::future<std::string> readInBackground(pp::NamedPipe& pipe, size_t size) {
    return vantel::testing::asyncCall([&pipe, size, this] {
      std::string got(size, '\0');
      Status s = pipe.connect(stop_, pp::isSameUser);
      if (s == Status::kOk) s = pipe.readExact(got.data(), got.size(), stop_);
      return s == Status::kOk ? got : std::string("failed");
    });
  }

  // A socket file at `path` that nobody serves any more.
  static void leaveStaleSocket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }

  pp::StopEvent stop_;
  platform::runtime::testing::TempRuntimeDir rt_;
};

// True when the owner closed the other end of connection `fd`: it turned the
// peer away (with what the peer wrote unread, the close resets).
bool closedByOwner(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 10000) != 1) return false;
  char c;
  const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

enum class ThreadState { kInPoll, kElsewhere, kUnknown };

// Whether thread `tid` of this process sleeps in poll() (a pipe waiting for
// bytes or peers does), as /proc shows it.
ThreadState threadInPoll(pid_t tid) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  std::ifstream syscallFile(task + "/syscall");
  long number = -1;
  if (!(syscallFile >> number)) return ThreadState::kUnknown;
  bool inPoll = number == SYS_ppoll;
#ifdef SYS_poll
  inPoll = inPoll || number == SYS_poll;
#endif
  if (!inPoll) return ThreadState::kElsewhere;
  std::ifstream statFile(task + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(") ");
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S' ? ThreadState::kInPoll
                                                                                         : ThreadState::kElsewhere;
}

// The descriptor of a raw connection to pipe `name`, standing for a peer that
// is not our writer class.
int rawConnect(const std::string& socketPath) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socketPath.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST_F(NamedPipeTest, NamesMapToSocketsInThePipeFolder) {
  struct Case {
    std::string name;
    int error;
    std::string file;
  } cases[] = {
      {"\\\\.\\Pipe\\ManagerService-server", 0, "ManagerService-server"},
      {"\\\\.\\PIPE\\Player7-client", 0, "Player7-client"},
      {"\\\\.\\pipe\\a/b\\c", 0, "a%2Fb%5Cc"},
      {"\\\\.\\pipe\\..", 0, "%2E%2E"},
      {"ManagerService", pp::kErrorInvalidName, ""},
      {"\\\\.\\pipe\\", pp::kErrorInvalidName, ""},
      {"\\\\.\\pipe\\" + std::string(256, 'n'), pp::kErrorInvalidName, ""},
      {"\\\\.\\pipe\\" + std::string(100, 'n'), pp::kErrorFilenameTooLong, ""},
  };
  for (const auto& c : cases) {
    std::string path;
    EXPECT_EQ(pp::pipeSocketPath(c.name, path), c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(path, pipeDir() + c.file);
    }
  }
}

TEST_F(NamedPipeTest, CreatingListensOnAPrivateSocketThatGoesWithThePipe) {
  const std::string path = pipeDir() + "p1";
  {
    auto pipe = create("\\\\.\\pipe\\p1");
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the socket file goes with the pipe";
}

TEST_F(NamedPipeTest, AStaleSocketIsReplacedButNothingElse) {
  std::string folderMade;
  pp::pipeSocketPath("\\\\.\\pipe\\x", folderMade);
  leaveStaleSocket(pipeDir() + "stale");
  auto pipe = create("\\\\.\\pipe\\stale");
  ASSERT_TRUE(pipe);
  auto writer = open("\\\\.\\pipe\\stale");
  ASSERT_TRUE(writer);
  EXPECT_EQ(pipe->connect(stop_, pp::isSameUser), Status::kOk);

  std::ofstream(pipeDir() + "plain") << "not a pipe";
  std::unique_ptr<pp::NamedPipe> other;
  EXPECT_EQ(pp::NamedPipe::create("\\\\.\\pipe\\plain", other), pp::kErrorAccessDenied);
  EXPECT_EQ(::access((pipeDir() + "plain").c_str(), F_OK), 0);
}

TEST_F(NamedPipeTest, WritersOfAMissingOrDeadPipeGetFileNotFound) {
  std::unique_ptr<pp::NamedPipeWriter> writer;
  std::string folderMade;
  pp::pipeSocketPath("\\\\.\\pipe\\x", folderMade);
  EXPECT_EQ(pp::NamedPipeWriter::open("\\\\.\\pipe\\nobody", writer), pp::kErrorFileNotFound);
  leaveStaleSocket(pipeDir() + "dead");
  EXPECT_EQ(pp::NamedPipeWriter::open("\\\\.\\pipe\\dead", writer), pp::kErrorFileNotFound);
  EXPECT_FALSE(writer);
}

TEST_F(NamedPipeTest, BytesArriveExactlyWithThePeersCredentials) {
  auto pipe = create("\\\\.\\pipe\\bytes");
  auto writer = open("\\\\.\\pipe\\bytes");
  EXPECT_EQ(writer->peer().pid, ::getpid()) << "a writer sees who created the pipe";
  ASSERT_EQ(pipe->connect(stop_, pp::isSameUser), Status::kOk);
  EXPECT_EQ(pipe->peer().pid, ::getpid());
  EXPECT_EQ(pipe->peer().uid, ::geteuid());

  const std::string header(32, 'h');
  const std::string big(200000, 'p');  // more than one receive
  ASSERT_TRUE(writer->write(header.data(), header.size(), big.data(), big.size()));
  std::string got(32, '\0');
  ASSERT_EQ(pipe->readExact(got.data(), got.size(), stop_), Status::kOk);
  EXPECT_EQ(got, header);
  got.assign(big.size(), '\0');
  ASSERT_EQ(pipe->readExact(got.data(), got.size(), stop_), Status::kOk);
  EXPECT_EQ(got, big);

  // The peer goes in the middle of a message.
  ASSERT_TRUE(writer->write("abc", 3));
  writer.reset();
  got.assign(4, '\0');
  EXPECT_EQ(pipe->readExact(got.data(), got.size(), stop_), Status::kFailed);
}

TEST_F(NamedPipeTest, ALivePipeIsNeverTakenOverAndTheProbeDoesNotDisturbIt) {
  auto pipe = create("\\\\.\\pipe\\live");
  auto read = readInBackground(*pipe, 5);
  // A second owner probes the name while the first waits for its peer.
  std::unique_ptr<pp::NamedPipe> second;
  EXPECT_EQ(pp::NamedPipe::create("\\\\.\\pipe\\live", second), pp::kErrorAccessDenied);
  EXPECT_FALSE(second);
  auto writer = open("\\\\.\\pipe\\live");
  ASSERT_TRUE(writer->write("hello", 5));
  EXPECT_EQ(read.get(), "hello");
  // And once it is connected.
  EXPECT_EQ(pp::NamedPipe::create("\\\\.\\pipe\\live", second), pp::kErrorAccessDenied);
  ASSERT_TRUE(writer->write("again", 5));
  std::string got(5, '\0');
  EXPECT_EQ(pipe->readExact(got.data(), got.size(), stop_), Status::kOk);
  EXPECT_EQ(got, "again");
}

TEST_F(NamedPipeTest, LaterPeersAreTurnedAwayWhileTheFirstConversationGoesOn) {
  auto pipe = create("\\\\.\\pipe\\one");
  auto first = open("\\\\.\\pipe\\one");
  ASSERT_EQ(pipe->connect(stop_, pp::isSameUser), Status::kOk);
  // One that comes before the first byte waits (the first may yet be a
  // probe); it is turned away as soon as the conversation has begun.
  const int early = rawConnect(pipeDir() + "one");
  ASSERT_GE(early, 0);
  ASSERT_TRUE(first->write("go", 2));
  auto read = readInBackground(*pipe, 6);
  EXPECT_TRUE(closedByOwner(early));
  ::close(early);
  const int intruder = rawConnect(pipeDir() + "one");
  ASSERT_GE(intruder, 0) << "the name stays served";
  (void)!::send(intruder, "evil", 4, MSG_NOSIGNAL);
  EXPECT_TRUE(closedByOwner(intruder));
  ::close(intruder);
  ASSERT_TRUE(first->write("good", 4));
  EXPECT_EQ(read.get(), "gogood");
}

// A second owner's probe of a live name is accepted as the peer when it comes
// first. The real peer connects and writes while the probe is still open, and
// the owner waits for bytes (the probe's) with the peer pending: the probe's
// close without a byte hands the conversation to the peer, never costs it.
TEST_F(NamedPipeTest, AProbeHeldOpenWhileThePeerConnectsCostsThePeerNothing) {
  if (threadInPoll(static_cast<pid_t>(::syscall(SYS_gettid))) == ThreadState::kUnknown)
    GTEST_SKIP() << "/proc does not show a thread's system call";
  auto pipe = create("\\\\.\\pipe\\held");
  support::UniqueFd probe(rawConnect(pipeDir() + "held"));
  ASSERT_TRUE(probe);
  ASSERT_EQ(pipe->connect(stop_, pp::isSameUser), Status::kOk);
  auto writer = open("\\\\.\\pipe\\held");
  ASSERT_TRUE(writer->write("hello", 5));

  std::atomic<pid_t> reader{0};
  auto read = vantel::testing::asyncCall([&] {
    reader = static_cast<pid_t>(::syscall(SYS_gettid));
    std::string got(5, '\0');
    return pipe->readExact(got.data(), got.size(), stop_) == Status::kOk ? got : std::string("failed");
  });
  // The owner sleeps in its wait for bytes while the probe is open and the
  // peer pending; only then does the probe close, without a byte.
  while (reader == 0 || threadInPoll(reader) != ThreadState::kInPoll) {
    ASSERT_NE(read.wait_for(std::chrono::seconds(0)), std::future_status::ready) << read.get();
    std::this_thread::yield();
  }
  probe.reset();
  // Only a failure waits this long: the owner that turned the peer away
  // waits for ever, and the stop event ends that wait.
  if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) stop_.set();
  EXPECT_EQ(read.get(), "hello");
}

TEST_F(NamedPipeTest, APeerTheCheckRefusesIsClosedAndTheWaitGoesOn) {
  auto pipe = create("\\\\.\\pipe\\checked");
  const int refused = rawConnect(pipeDir() + "checked");
  auto accepted = open("\\\\.\\pipe\\checked");
  int seen = 0;
  // Both peers are this process; the check refuses the first one it sees.
  auto check = [&](const pp::PeerCredentials& peer) { return peer.pid == ::getpid() && ++seen > 1; };
  ASSERT_EQ(pipe->connect(stop_, check), Status::kOk);
  EXPECT_EQ(seen, 2);
  EXPECT_TRUE(closedByOwner(refused));
  ::close(refused);
  ASSERT_TRUE(accepted->write("ok", 2));
  std::string got(2, '\0');
  EXPECT_EQ(pipe->readExact(got.data(), got.size(), stop_), Status::kOk);
  EXPECT_EQ(got, "ok");
}

TEST_F(NamedPipeTest, AConnectionClosedBeforeItsFirstByteIsNoPeer) {
  auto pipe = create("\\\\.\\pipe\\probe");
  ::close(rawConnect(pipeDir() + "probe"));
  ASSERT_EQ(pipe->connect(stop_, pp::isSameUser), Status::kOk);
  auto read = readInBackground(*pipe, 3);
  auto writer = open("\\\\.\\pipe\\probe");
  ASSERT_TRUE(writer->write("yes", 3));
  EXPECT_EQ(read.get(), "yes");
}

TEST_F(NamedPipeTest, TheStopEventEndsABlockedWaitAndABlockedRead) {
  auto pipe = create("\\\\.\\pipe\\stop");
  auto wait = vantel::testing::asyncCall([&] { return pipe->connect(stop_, pp::isSameUser); });
  pp::StopEvent other;
  stop_.set();
  EXPECT_EQ(wait.get(), Status::kStopped);

  auto writer = open("\\\\.\\pipe\\stop");
  ASSERT_EQ(pipe->connect(other, pp::isSameUser), Status::kOk);
  auto read = vantel::testing::asyncCall([&] {
    char c;
    return pipe->readExact(&c, 1, other);
  });
  other.set();
  EXPECT_EQ(read.get(), Status::kStopped);
}

// A raw server of `socketPath`: a listening socket, as a peer process of
// ours would serve a duplex pipe.
int rawListen(const std::string& pipeName) {
  std::string socketPath;
  if (pp::pipeSocketPath(pipeName, socketPath) != 0) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socketPath.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST_F(NamedPipeTest, AClientOpensOnlyAServedPipeOfItsOwnUser) {
  std::unique_ptr<pp::NamedPipeClient> client;
  EXPECT_EQ(pp::NamedPipeClient::open("\\\\.\\pipe\\duplex", client), pp::kErrorFileNotFound);
  leaveStaleSocket(pipeDir() + "duplex");
  EXPECT_EQ(pp::NamedPipeClient::open("\\\\.\\pipe\\duplex", client), pp::kErrorFileNotFound);
  ::unlink((pipeDir() + "duplex").c_str());
  EXPECT_EQ(pp::NamedPipeClient::open("no pipe prefix", client), pp::kErrorInvalidName);
  EXPECT_FALSE(client);

  const int server = rawListen("\\\\.\\pipe\\duplex");
  ASSERT_GE(server, 0);
  pp::PeerCredentials seen;
  auto refuse = [&seen](const pp::PeerCredentials& peer) {
    seen = peer;
    return false;
  };
  EXPECT_EQ(pp::NamedPipeClient::open("\\\\.\\pipe\\duplex", client, refuse), pp::kErrorAccessDenied);
  EXPECT_EQ(seen.pid, ::getpid());
  EXPECT_EQ(seen.uid, ::getuid());
  EXPECT_FALSE(client);
  ASSERT_EQ(pp::NamedPipeClient::open("\\\\.\\pipe\\duplex", client), 0);
  EXPECT_EQ(client->peer().pid, ::getpid());
  ::close(server);
}

TEST_F(NamedPipeTest, AClientReadsAndWritesOneConnectionAndSeesItsEnd) {
  const int server = rawListen("\\\\.\\pipe\\duplex");
  ASSERT_GE(server, 0);
  std::unique_ptr<pp::NamedPipeClient> client;
  ASSERT_EQ(pp::NamedPipeClient::open("\\\\.\\pipe\\duplex", client), 0);
  const int conversation = ::accept(server, nullptr, nullptr);
  ASSERT_GE(conversation, 0);

  ASSERT_TRUE(client->write("head", 4, "-tail", 5));
  char got[9] = {};
  ASSERT_EQ(::recv(conversation, got, sizeof got, MSG_WAITALL), 9);
  EXPECT_EQ(std::string(got, 9), "head-tail");

  // The answer comes in two pieces: one read takes both.
  auto read = vantel::testing::asyncCall([&] {
    std::string answer(6, '\0');
    return client->readExact(answer.data(), answer.size(), stop_) == pp::NamedPipeClient::Status::kOk ? answer
                                                                                                      : "failed";
  });
  ASSERT_EQ(::send(conversation, "ans", 3, 0), 3);
  ASSERT_EQ(::send(conversation, "wer", 3, 0), 3);
  EXPECT_EQ(read.get(), "answer");

  // The server goes in the middle of a message: the read fails, and writing
  // to the gone server fails without a signal.
  ASSERT_EQ(::send(conversation, "ha", 2, 0), 2);
  ::close(conversation);
  char rest[4];
  EXPECT_EQ(client->readExact(rest, sizeof rest, stop_), pp::NamedPipeClient::Status::kFailed);
  bool failed = false;
  for (int i = 0; i < 100 && !failed; ++i) failed = !client->write("x", 1);
  EXPECT_TRUE(failed);
  ::close(server);
}

TEST_F(NamedPipeTest, TheStopEventEndsAClientsBlockedRead) {
  const int server = rawListen("\\\\.\\pipe\\duplex");
  std::unique_ptr<pp::NamedPipeClient> client;
  ASSERT_EQ(pp::NamedPipeClient::open("\\\\.\\pipe\\duplex", client), 0);
  auto read = vantel::testing::asyncCall([&] {
    char c;
    return client->readExact(&c, 1, stop_);
  });
  stop_.set();
  EXPECT_EQ(read.get(), pp::NamedPipeClient::Status::kStopped);
  ::close(server);
}

}  // namespace
