/*
 * Talks to the fake library through its one C entry point and turns its call log into values a
 * test can compare. The client finds the entry in the copy already in the process, then sends each
 * command as JSON text and parses the reply. The log readers need no client: they parse the file
 * line by line, and the text form is built on the parsed one. Failures surface as
 * std::runtime_error.
 */
#include "plugins/liveplayer/testing/FakeLiveSdkClient.h"

#include <dlfcn.h>

#include <fstream>
#include <stdexcept>

namespace liveplayer::testing {

FakeLiveSdkClient::FakeLiveSdkClient(const std::string& libraryPath) {
  // RTLD_NOLOAD yields a handle only if the library is already resident, so commands reach the
  // same instance the plug-in uses. The handle still counts as a reference, which the destructor
  // gives back.
  handle_ = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle_) throw std::runtime_error("the fake live SDK is not loaded: " + libraryPath);
  entry_ = reinterpret_cast<FakeLiveSdkControlFn>(::dlsym(handle_, kFakeLiveSdkControlName));
  // The destructor doesn't run when a constructor throws, so the handle is closed here.
  if (!entry_) {
    ::dlclose(handle_);
    throw std::runtime_error("no control entry in " + libraryPath);
  }
}

FakeLiveSdkClient::~FakeLiveSdkClient() { ::dlclose(handle_); }

Json::Value FakeLiveSdkClient::control(const Json::Value& command) {
  Json::FastWriter writer;
  const std::string text = writer.write(command);
  std::string reply(4096, '\0');
  const int size = entry_(text.c_str(), reply.data(), static_cast<int>(reply.size()));
  // The size leaves out the closing NUL: an answer of 4096 characters doesn't fit the first buffer
  // and needs 4097.
  if (size >= static_cast<int>(reply.size())) {
    reply.assign(static_cast<size_t>(size) + 1, '\0');
    entry_(text.c_str(), reply.data(), static_cast<int>(reply.size()));
  }
  reply.resize(static_cast<size_t>(size));
  Json::Value answer;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(reply.data(), reply.data() + reply.size(), &answer, &errors)) {
    throw std::runtime_error("the fake's answer is no JSON: " + reply);
  }
  return answer;
}

std::vector<Json::Value> readFakeSdkCalls(const std::string& logPath, const std::string& object) {
  std::vector<Json::Value> calls;
  std::ifstream in(logPath);
  std::string line;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  while (std::getline(in, line)) {
    Json::Value call;
    std::string errors;
    if (!reader->parse(line.data(), line.data() + line.size(), &call, &errors)) {
      throw std::runtime_error("bad line in the fake's log: " + line);
    }
    // An entry without "obj" counts as "", so it is returned only when no object is asked for.
    if (object.empty() || call.get("obj", "").asString() == object) calls.push_back(call);
  }
  return calls;
}

std::vector<std::string> fakeSdkCallTexts(const std::string& logPath, const std::string& object) {
  std::vector<std::string> texts;
  Json::StreamWriterBuilder builder;
  // No indentation keeps each argument on one line, so args ["u",1] of startPlay read
  // startPlay("u",1).
  builder["indentation"] = "";
  for (const Json::Value& call : readFakeSdkCalls(logPath, object)) {
    std::string text = call["call"].asString() + "(";
    bool first = true;
    for (const Json::Value& arg : call["args"]) {
      if (!first) text += ",";
      first = false;
      text += Json::writeString(builder, arg);
    }
    texts.push_back(text + ")");
  }
  return texts;
}

}  // namespace liveplayer::testing
