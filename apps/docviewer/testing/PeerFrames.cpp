/*
 * Converts between the peer's lines and JSON values and extracts what tests compare. Frames carry
 * JSON as text inside JSON, so the body, and the reqData within it, are each parsed again.
 */
#include "apps/docviewer/testing/PeerFrames.h"

#include <memory>

namespace docviewer::testing {

Json::Value parseJson(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return Json::Value();
  return value;
}

std::string oneLine(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

std::string counterOf(const Json::Value& frame) {
  const Json::Value body = parseJson(frame["body"].asString());
  const Json::Value data = parseJson(body["reqData"].asString());
  if (!data.isMember("dataArray")) return "";
  const Json::Value item = data["dataArray"][0];
  // Only the first entry counts: {"id":7,"key":3} gives "7/3", and a missing number reads as 0.
  return std::to_string(item["id"].asInt()) + "/" + std::to_string(item["key"].asInt());
}

std::string jsapiOf(const Json::Value& frame) { return parseJson(frame["body"].asString())["jsapiName"].asString(); }

bool inOrder(const std::vector<std::string>& seen, const std::vector<std::string>& wanted) {
  // Index of the next wanted item. For a, x, b seen, "a, b" matches, "b, a" stops at 1 and fails,
  // and an empty list matches.
  size_t at = 0;
  for (const auto& item : seen)
    if (at < wanted.size() && item == wanted[at]) ++at;
  return at == wanted.size();
}

}  // namespace docviewer::testing
