#include "tools/vorn_run/tests/VornRunServer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "support/testing/FileBytes.h"

namespace vorn_run_test {

using vantel::testing::ChildProcess;
using vantel::testing::ProcessResult;
using vantel::testing::readFileBytes;

namespace {

// As long as a suite may run (the test's time-out): the heaviest tables take
// seconds per run under the sanitizers, and a server that hangs is killed
// and reported rather than waited for without end.
constexpr int kGuardMs = 300 * 1000;

constexpr const char* kAnswer = "status ";

}  // namespace

VornRunServer::VornRunServer(std::string program, std::vector<std::string> env)
    : program_(std::move(program)), env_(std::move(env)) {}

VornRunServer::~VornRunServer() {
  const ProcessResult ended = finish();
  if (ended.status != 0) ADD_FAILURE() << "the vorn_run server did not end cleanly: " << ended.describe();
}

void VornRunServer::start() {
  server_err_ = dir_.file("server-" + std::to_string(++started_) + ".err");
  // env(1) sets the server's environment and execs it in place, as the
  // project's other long-lived test peers are started.
  std::vector<std::string> argv = {"/usr/bin/env"};
  argv.insert(argv.end(), env_.begin(), env_.end());
  argv.push_back(program_);
  argv.push_back("--serve");
  server_ = std::make_unique<ChildProcess>(argv, server_err_);
}

ProcessResult VornRunServer::run(const std::vector<std::string>& args) {
  if (server_ == nullptr) start();
  const std::string out = dir_.file("run.out"), err = dir_.file("run.err");
  // A server that dies before it opens them must not leave the last run's
  // messages to stand for this one's.
  std::remove(out.c_str());
  std::remove(err.c_str());
  std::string request = out + "\n" + err + "\n" + std::to_string(args.size()) + "\n";
  for (const std::string& arg : args) {
    if (arg.find('\n') != std::string::npos) throw std::invalid_argument("a vorn_run argument holds a line feed");
    request += arg + "\n";
  }
  try {
    server_->write(request);
  } catch (const std::runtime_error& e) {
    return died(e.what());
  }
  const std::optional<std::string> answer = server_->readLine(kGuardMs);
  if (!answer) return died("no answer");
  if (answer->rfind(kAnswer, 0) != 0) return died("answer '" + *answer + "'");
  ProcessResult result;
  result.started = true;
  try {
    result.status = std::stoi(answer->substr(std::char_traits<char>::length(kAnswer)));
  } catch (const std::exception&) {
    return died("answer '" + *answer + "'");
  }
  result.out = readFileBytes(out);
  result.err = readFileBytes(err);
  return result;
}

ProcessResult VornRunServer::died(const std::string& why) {
  ProcessResult result;
  result.started = true;
  result.err = readFileBytes(dir_.file("run.err"));
  result.out = readFileBytes(dir_.file("run.out"));
  ProcessResult server;
  reap(server);
  result.signal = server.signal;
  result.err += "\n--- the vorn_run server failed during this run (" + why + "), " + server.describe();
  return result;
}

void VornRunServer::reap(ProcessResult& result) {
  result.started = true;
  server_->closeStdin();
  const std::optional<int> status = server_->wait(kGuardMs);
  if (!status) {
    result.err = "the server did not end within " + std::to_string(kGuardMs / 1000) + " s and was killed\n";
  } else if (WIFEXITED(*status)) {
    result.status = WEXITSTATUS(*status);
  } else if (WIFSIGNALED(*status)) {
    result.signal = WTERMSIG(*status);
  }
  // Kills a server that did not end; its standard error is complete then.
  server_.reset();
  result.err += readFileBytes(server_err_);
}

ProcessResult VornRunServer::finish() {
  ProcessResult result;
  if (server_ == nullptr) {
    result.started = true;
    result.status = 0;
    return result;
  }
  reap(result);
  return result;
}

}  // namespace vorn_run_test
