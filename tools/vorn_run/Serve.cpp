#include "tools/vorn_run/Serve.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cfenv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nn/layers/core/CpuFeatures.h"

namespace vorn_run {
namespace {

constexpr int kBadRequest = 2;
// More than any command line the harness writes; a larger count is a
// framing fault, not a run.
constexpr long kMaxArguments = 100000;

enum class Read { line, end, cut };

// One line without its line feed. `end` only where nothing was read, so that
// input that stops inside a request counts as a fault.
Read read_line(std::FILE* in, std::string& line) {
  line.clear();
  for (;;) {
    const int ch = std::getc(in);
    if (ch == EOF) return line.empty() ? Read::end : Read::cut;
    if (ch == '\n') return Read::line;
    line.push_back(static_cast<char>(ch));
  }
}

bool parse_count(const std::string& text, long& count) {
  if (text.empty() || text.size() > 6) return false;
  count = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    count = count * 10 + (ch - '0');
  }
  return count <= kMaxArguments;
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A descriptor that the runs cannot write through by accident: close-on-exec
// and above the three standard ones.
int keep(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

// What a separate process would start with and a run may change: descriptors
// 0 to 2, the floating-point control and status words, and the library's
// forced CPU level (--level). The rest of a run's settings live in its own
// Net and Extractor (thread count, packing, float16 weights) and die with
// them. The library calls no OpenMP setter (it reads the runtime's thread
// count once, at start-up), only unit tests replace the layer registry's
// creators, and the worker pool's threads, started on first need and kept,
// only share out a loop's iterations, which never changes a result
// (WorkerPool.h).
struct ProcessState {
  int out = -1;
  int err = -1;
  std::fenv_t fp{};
  int forced_level = -1;
};

void restore(const ProcessState& state) {
  // Whatever the run left in the stdio buffers belongs to its own files.
  std::fflush(nullptr);
  ::dup2(state.out, STDOUT_FILENO);
  ::dup2(state.err, STDERR_FILENO);
  // A write error on a run's file must not stick to the next run's streams.
  std::clearerr(stdout);
  std::clearerr(stderr);
  std::fesetenv(&state.fp);
  vorn::detail::set_forced_cpu_level_for_testing(state.forced_level);
}

// Points descriptor `target` at a fresh `path`; false with the reason on the
// server's own standard error.
bool redirect(int target, const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "vorn_run --serve: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const bool moved = ::dup2(fd, target) == target;
  ::close(fd);
  return moved;
}

int bad_request(const char* why) {
  std::fprintf(stderr, "vorn_run --serve: %s\n", why);
  return kBadRequest;
}

}  // namespace

int serve(RunFunction run) {
  ProcessState state;
  state.out = keep(STDOUT_FILENO);
  state.err = keep(STDERR_FILENO);
  const int request_fd = keep(STDIN_FILENO);
  if (state.out < 0 || state.err < 0 || request_fd < 0) return bad_request("cannot keep the standard descriptors");
  std::FILE* requests = ::fdopen(request_fd, "r");
  if (requests == nullptr) return bad_request("cannot read the requests");
  // A separate run reads nothing; here its standard input must not be the
  // request stream.
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) != STDIN_FILENO) return bad_request("cannot open /dev/null");
  ::close(null_fd);
  std::fegetenv(&state.fp);
  state.forced_level = vorn::detail::forced_cpu_level();

  std::string out_path, err_path, count_text;
  for (;;) {
    const Read first = read_line(requests, out_path);
    if (first == Read::end) break;
    long count = 0;
    if (first == Read::cut || read_line(requests, err_path) != Read::line ||
        read_line(requests, count_text) != Read::line || !parse_count(count_text, count))
      return bad_request("malformed request");
    std::vector<std::string> args = {"vorn_run"};
    for (long k = 0; k < count; ++k) {
      if (read_line(requests, args.emplace_back()) != Read::line) return bad_request("request cut short");
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::fflush(nullptr);
    if (!redirect(STDOUT_FILENO, out_path) || !redirect(STDERR_FILENO, err_path)) {
      restore(state);
      return kBadRequest;
    }
    const int status = run(static_cast<int>(args.size()), argv.data());
    restore(state);
    if (!write_all(state.out, "status " + std::to_string(status) + "\n"))
      return bad_request("cannot answer: the client is gone");
  }
  std::fclose(requests);
  return 0;
}

}  // namespace vorn_run
