#include "ui/testing/PythonReference.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/testing/ChildProcess.h"
#include "support/testing/RunProcess.h"

namespace UiLib::testing {

PythonResult runPython(const std::string& code, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", code};
  argv.insert(argv.end(), args.begin(), args.end());
  const vantel::testing::ProcessResult run = vantel::testing::runProcess(argv);
  PythonResult result;
  result.ok = run.status == 0;
  result.out = run.out;
  if (!result.ok) result.error = run.describe();
  return result;
}

namespace {

// Importing numpy and Pillow costs a fresh interpreter about 0.2 CPU-s, most
// of a check's cost, and a test program makes dozens of checks. One worker per
// test process imports them once and runs each check as a fresh interpreter
// would: its own globals, sys.argv set to its arguments, what it prints
// captured, SystemExit and exceptions turned into a failure with the
// traceback, in the caller's folder and environment of the moment. A request
// and its reply are one line each, every field in hex: the folder, the
// environment, the code and its arguments; the exit status, the output and
// the error.
constexpr char kWorker[] = R"(
import contextlib, io, os, sys, traceback
import numpy as np
reply = os.fdopen(os.dup(1), 'w')
os.dup2(2, 1)  # what a check writes to the descriptor itself stays out of the replies
for line in sys.stdin:
    fields = [bytes.fromhex(f).decode('utf-8', 'surrogateescape') for f in line.split(' ')]
    folder, environment, code, args = fields[0], fields[1], fields[2], fields[3:]
    os.chdir(folder)
    os.environ.clear()
    os.environ.update(v.split('=', 1) for v in environment.split('\0') if '=' in v)
    sys.argv = ['-c'] + args
    out, error, status = io.StringIO(), '', 0
    try:
        with contextlib.redirect_stdout(out):
            exec(compile(code, '<string>', 'exec'), {'__name__': '__main__'})
    except SystemExit as e:
        if isinstance(e.code, str):
            status, error = 1, e.code + '\n'
        elif e.code:
            status = e.code if isinstance(e.code, int) else 1
    except BaseException:
        status, error = 1, traceback.format_exc()
    reply.write('%d %s %s\n' % (status, out.getvalue().encode('utf-8', 'surrogateescape').hex(),
                                error.encode('utf-8', 'surrogateescape').hex()))
    reply.flush()
)";

std::string hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2 + 1);
  for (const unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

std::string unhex(const std::string& text) {
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return bytes;
}

class NumpyWorker {
 public:
  // The worker ends when its input does; waiting for it here counts its time
  // with the test process's children.
  ~NumpyWorker() {
    if (!child_) return;
    child_->closeStdin();
    child_->wait(60000);
  }

  // What the check printed and how it ended, or nullopt when the worker
  // broke down (it is started again for the next check).
  std::optional<PythonResult> run(const std::string& code, const std::vector<std::string>& args) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      if (!child_)
        child_ = std::make_unique<vantel::testing::ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", "-c", kWorker});
      std::string environment;
      for (char** v = environ; *v; ++v) environment += std::string(*v) + '\0';
      std::error_code ec;
      std::string request = hex(std::filesystem::current_path(ec).string()) + " " + hex(environment) + " " + hex(code);
      for (const std::string& arg : args) request += " " + hex(arg);
      child_->write(request + "\n");
    } catch (const std::runtime_error&) {
      child_.reset();
      return std::nullopt;
    }
    const std::optional<std::string> line = child_->readLine(600000);
    if (!line) {
      child_.reset();
      return std::nullopt;
    }
    const size_t first = line->find(' ');
    const size_t second = line->find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) {
      child_.reset();
      return std::nullopt;
    }
    PythonResult result;
    const int status = std::stoi(line->substr(0, first));
    result.ok = status == 0;
    result.out = unhex(line->substr(first + 1, second - first - 1));
    if (!result.ok)
      result.error = "python check exited with status " + std::to_string(status) + "\nstdout:\n" + result.out +
                     "\nstderr:\n" + unhex(line->substr(second + 1));
    return result;
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<vantel::testing::ChildProcess> child_;
};

}  // namespace

std::string numpyCheck(const std::string& code, const std::vector<std::string>& args) {
  static NumpyWorker worker;
  const std::string script = "import sys\nimport numpy as np\n" + code;
  std::optional<PythonResult> result = worker.run(script, args);
  // A check that took the worker down (or a worker that could not start) is
  // run once more the usual way, in an interpreter of its own.
  if (!result) result = runPython(script, args);
  if (!result->ok) return result->error;
  std::string out = result->out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out == "ok" ? std::string() : out;
}

}  // namespace UiLib::testing
