#include "tools/command_server/CommandLineServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cfenv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "support/BoundedLine.h"
#include "support/UniqueFd.h"
#include "support/WriteAll.h"

namespace command_server {
namespace {

constexpr int kBadRequest = 2;
// More than any command line a case writes; a larger count is a framing
// fault, not a run.
constexpr long kMaxArguments = 100000;

// The longest line of a request. No separate run could be given a longer
// argument (the kernel passes at most 128 KiB for one, its terminating null
// included) and paths are far shorter; a longer line is a framing fault, met
// before a stream without line feeds grows one line without end.
constexpr std::size_t kMaxLineBytes = 128 * 1024 - 1;

// One line without its line feed. kEnd only where nothing was read, so that
// input that stops inside a request (kUnended) counts as a fault.
support::LineRead readLine(std::FILE* in, std::string& line) {
  return support::readBoundedLine(in, line, kMaxLineBytes);
}

bool parseCount(const std::string& text, long& count) {
  if (text.empty() || text.size() > 6) return false;
  count = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return false;
    count = count * 10 + (ch - '0');
  }
  return count <= kMaxArguments;
}

// A descriptor that the runs cannot write through by accident: close-on-exec
// and above the three standard ones.
support::UniqueFd keep(int fd) { return support::UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 3)); }

// What a separate process would start with and any run may change: the
// standard output and error and the floating-point control and status words
// (x87 and SSE; an execution puts its own back, but a run that fails half-way
// must not leave them to the next).
struct ProcessState {
  support::UniqueFd out;
  support::UniqueFd err;
  std::fenv_t fp{};
#if defined(__SSE__)
  unsigned int csr = 0;
#endif
};

void restore(const ProcessState& state) {
  // Whatever the run left in the stdio buffers belongs to its own files.
  std::fflush(nullptr);
  ::dup2(state.out.get(), STDOUT_FILENO);
  ::dup2(state.err.get(), STDERR_FILENO);
  // A write error on a run's file must not stick to the next run's streams.
  std::clearerr(stdout);
  std::clearerr(stderr);
  std::fesetenv(&state.fp);
#if defined(__SSE__)
  _mm_setcsr(state.csr);
#endif
}

// Points descriptor `target` at a fresh `path`; false with the reason on the
// server's own standard error.
bool redirect(const char* program, int target, const std::string& path) {
  const support::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) {
    std::fprintf(stderr, "%s --serve: cannot open %s: %s\n", program, path.c_str(), std::strerror(errno));
    return false;
  }
  return ::dup2(fd.get(), target) == target;
}

int badRequest(const char* program, const char* why) {
  std::fprintf(stderr, "%s --serve: %s\n", program, why);
  return kBadRequest;
}

}  // namespace

int serveCommandLines(const char* program, CommandLineMain run) {
  ProcessState state;
  state.out = keep(STDOUT_FILENO);
  state.err = keep(STDERR_FILENO);
  support::UniqueFd requestFd = keep(STDIN_FILENO);
  if (!state.out || !state.err || !requestFd) return badRequest(program, "cannot keep the standard descriptors");
  std::FILE* requests = ::fdopen(requestFd.get(), "r");
  if (requests == nullptr) return badRequest(program, "cannot read the requests");
  requestFd.release();  // the stream owns it now
  // A separate run reads nothing; here its standard input must not be the
  // request stream.
  const support::UniqueFd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!null || ::dup2(null.get(), STDIN_FILENO) != STDIN_FILENO) {
    std::fclose(requests);
    return badRequest(program, "cannot open /dev/null");
  }
  std::fegetenv(&state.fp);
#if defined(__SSE__)
  state.csr = _mm_getcsr();
#endif

  const std::string tooLong = "a request line is longer than " + std::to_string(kMaxLineBytes) + " bytes";
  int result = 0;
  std::string outPath, errPath, countText;
  for (;;) {
    errno = 0;
    const support::LineRead first = readLine(requests, outPath);
    if (first == support::LineRead::kEnd && std::ferror(requests)) {
      // An input that fails (a folder) is no end of the requests.
      const std::string why = std::string("cannot read the requests: ") + std::strerror(errno);
      result = badRequest(program, why.c_str());
      break;
    }
    if (first == support::LineRead::kEnd) break;
    support::LineRead header = first;
    if (header == support::LineRead::kLine) header = readLine(requests, errPath);
    if (header == support::LineRead::kLine) header = readLine(requests, countText);
    long count = 0;
    if (header == support::LineRead::kTooLong) {
      result = badRequest(program, tooLong.c_str());
      break;
    }
    if (header != support::LineRead::kLine || !parseCount(countText, count)) {
      result = badRequest(program, "malformed request");
      break;
    }
    std::vector<std::string> args = {program};
    support::LineRead arg = support::LineRead::kLine;
    for (long k = 0; k < count && arg == support::LineRead::kLine; ++k) arg = readLine(requests, args.emplace_back());
    if (arg == support::LineRead::kTooLong) {
      result = badRequest(program, tooLong.c_str());
      break;
    }
    if (arg != support::LineRead::kLine) {
      result = badRequest(program, "request cut short");
      break;
    }
    // argv as main() gets it: writable strings, a null pointer after the last.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::fflush(nullptr);
    if (!redirect(program, STDOUT_FILENO, outPath) || !redirect(program, STDERR_FILENO, errPath)) {
      restore(state);
      result = kBadRequest;
      break;
    }
    const int status = run(static_cast<int>(args.size()), argv.data());
    restore(state);
    const std::string answer = "status " + std::to_string(status) + "\n";
    if (support::writeAll(state.out.get(), answer.data(), answer.size()) != 0) {
      result = badRequest(program, "cannot answer: the client is gone");
      break;
    }
  }
  std::fclose(requests);
  return result;
}

}  // namespace command_server
