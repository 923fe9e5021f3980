// Drives a pepper_host process: sends commands, collects its lines. What the
// plug-in posts from its own threads may come at any time; the driver keeps
// every line it has read.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/testing/ChildProcess.h"

namespace pepper_host_testing {

inline Json::Value parseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    ADD_FAILURE() << "not JSON: " << text << " (" << errors << ")";
  }
  return value;
}

inline std::string compactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

class HostDriver {
 public:
  // `env`: NAME=value settings for the host, on top of this process's.
  explicit HostDriver(const std::vector<std::string>& env, const std::string& stderrPath = "") {
    std::vector<std::string> argv{"/usr/bin/env"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(PEPPER_HOST_PATH);
    child_ = std::make_unique<vantel::testing::ChildProcess>(argv, stderrPath);
  }

  pid_t pid() const { return child_->pid(); }

  // Sends one command and returns the lines up to its "done" (not included).
  std::vector<Json::Value> send(const std::string& command) {
    child_->write(command + "\n");
    std::vector<Json::Value> lines;
    for (;;) {
      const auto line = child_->readLine();
      if (!line) {
        ADD_FAILURE() << "the host stopped answering after " << command;
        return lines;
      }
      Json::Value value = parseJson(*line);
      all_.push_back(value);
      if (value["event"].asString() == "done") return lines;
      lines.push_back(value);
    }
  }

  // The first line of the kind in a command's answer (null when there is none).
  Json::Value sendFor(const std::string& command, const std::string& event) {
    for (const Json::Value& line : send(command)) {
      if (line["event"].asString() == event) return line;
    }
    ADD_FAILURE() << "no " << event << " after " << command;
    return Json::Value();
  }

  // Reads until a line satisfies `match` (lines already read count too).
  Json::Value waitFor(const std::function<bool(const Json::Value&)>& match) {
    for (const Json::Value& line : all_) {
      if (match(line)) return line;
    }
    for (;;) {
      const auto line = child_->readLine();
      if (!line) {
        ADD_FAILURE() << "the host ended before the line came";
        return Json::Value();
      }
      all_.push_back(parseJson(*line));
      if (match(all_.back())) return all_.back();
    }
  }

  // The values of the plug-in's posted messages so far.
  std::vector<Json::Value> messages() const {
    std::vector<Json::Value> values;
    for (const Json::Value& line : all_) {
      if (line["event"].asString() == "message") values.push_back(line["value"]);
    }
    return values;
  }

  // Ends the host with "quit"; its exit status.
  int quit() {
    child_->write("{\"cmd\":\"quit\"}\n");
    child_->closeStdin();
    while (const auto line = child_->readLine()) all_.push_back(parseJson(*line));
    const auto status = child_->wait();
    return status ? *status : -1;
  }

 private:
  std::unique_ptr<vantel::testing::ChildProcess> child_;
  std::vector<Json::Value> all_;
};

}  // namespace pepper_host_testing
