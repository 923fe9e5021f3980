// The lines of the messenger's pipe peer (tools/pagrin_peer) as the viewer's
// end-to-end tests read and write them: one JSON object a line.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

namespace docviewer::testing {

// The value of a JSON text; null when it is not one.
Json::Value parseJson(const std::string& text);

// A value as one line of JSON (no newline).
std::string oneLine(const Json::Value& value);

// The counter a request frame's body reports ({"dataArray": [{id, key}]}) as
// "id/key"; empty for other frames.
std::string counterOf(const Json::Value& frame);

// The jsapi name of a request frame's body.
std::string jsapiOf(const Json::Value& frame);

// Whether `wanted` occurs in `seen` in this order, other items between.
bool inOrder(const std::vector<std::string>& seen, const std::vector<std::string>& wanted);

}  // namespace docviewer::testing
