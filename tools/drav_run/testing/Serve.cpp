#include "tools/drav_run/testing/Serve.h"

#include <fcntl.h>
#include <unistd.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "nn/framework/runtime/GraphPasses.h"
#include "support/UniqueFd.h"

namespace drav_run {

namespace {

constexpr int kProtocolFault = 2;
// Far above any case's command line; a larger count is a garbled request.
constexpr long kMaxArguments = 1 << 16;

// The next line of standard input without its newline; false at the end.
bool readLine(std::string& line) {
  line.clear();
  int c = 0;
  while ((c = std::getc(stdin)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  return c == '\n' || !line.empty();
}

int protocolFault(const std::string& why) {
  std::fprintf(stderr, "drav_run --serve: %s\n", why.c_str());
  return kProtocolFault;
}

// What one run may change in the process and a separate process would drop
// with it: the registered graph passes (--dump-passes wraps them) and the
// calling thread's floating-point modes and flags (the execution puts its
// own back, but a run that fails half-way must not leave them to the next).
class ProcessState {
 public:
  ProcessState() : mPasses(drav::GetGraphPasses()) {
    std::fegetenv(&mFenv);
#if defined(__SSE__)
    mCsr = _mm_getcsr();
#endif
  }
  ~ProcessState() {
    drav::RegisterGraphPasses(mPasses);
    std::fesetenv(&mFenv);
#if defined(__SSE__)
    _mm_setcsr(mCsr);
#endif
  }
  ProcessState(const ProcessState&) = delete;
  ProcessState& operator=(const ProcessState&) = delete;

 private:
  drav::DnnGraphPasses mPasses;
  std::fenv_t mFenv;
#if defined(__SSE__)
  unsigned int mCsr = 0;
#endif
};

// fd 1 and 2 on the run's files for the object's lifetime. The stdio
// buffers are flushed at both ends so that no byte lands in the wrong file.
class Redirect {
 public:
  Redirect(int savedOut, int savedErr) : mSavedOut(savedOut), mSavedErr(savedErr) {}
  bool Open(const std::string& outPath, const std::string& errPath, std::string& why) {
    const support::UniqueFd out(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out) {
      why = "cannot open " + outPath;
      return false;
    }
    const support::UniqueFd err(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!err) {
      why = "cannot open " + errPath;
      return false;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(out.get(), STDOUT_FILENO);
    ::dup2(err.get(), STDERR_FILENO);
    mActive = true;
    return true;
  }
  ~Redirect() {
    if (!mActive) return;
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(mSavedOut, STDOUT_FILENO);
    ::dup2(mSavedErr, STDERR_FILENO);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int mSavedOut;
  int mSavedErr;
  bool mActive = false;
};

}  // namespace

int Serve(CommandLine runOne) {
  std::fflush(stdout);
  // The replies' channel, and the descriptors fd 1 and 2 go back to between
  // runs (where nothing is written but a report at exit).
  const support::UniqueFd savedOut(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
  const support::UniqueFd savedErr(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
  if (!savedOut || !savedErr) return protocolFault("cannot keep the standard streams");
  support::UniqueFd replyFd(::fcntl(savedOut.get(), F_DUPFD_CLOEXEC, 3));
  std::FILE* replies = replyFd ? ::fdopen(replyFd.get(), "w") : nullptr;
  if (replies == nullptr) return protocolFault("cannot open the reply stream");
  replyFd.release();  // the stream owns it now

  int result = 0;
  std::string outPath;
  while (readLine(outPath)) {
    std::string errPath;
    std::string countText;
    if (!readLine(errPath) || !readLine(countText)) {
      result = protocolFault("request cut short");
      break;
    }
    char* end = nullptr;
    const long count = std::strtol(countText.c_str(), &end, 10);
    if (countText.empty() || *end != '\0' || count < 0 || count > kMaxArguments) {
      result = protocolFault("bad argument count: " + countText);
      break;
    }
    std::vector<std::string> arguments(static_cast<size_t>(count) + 1);
    arguments[0] = "drav_run";
    bool whole = true;
    for (size_t i = 1; i < arguments.size() && whole; ++i) whole = readLine(arguments[i]);
    if (!whole) {
      result = protocolFault("request cut short");
      break;
    }
    // argv as main() gets it: writable strings, a null pointer after the last.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int status = 0;
    {
      const ProcessState state;
      Redirect redirect(savedOut.get(), savedErr.get());
      std::string why;
      if (!redirect.Open(outPath, errPath, why)) {
        result = protocolFault(why);
        break;
      }
      status = runOne(static_cast<int>(arguments.size()), argv.data());
    }
    std::fprintf(replies, "%d\n", status);
    std::fflush(replies);
  }
  std::fclose(replies);
  return result;
}

}  // namespace drav_run
