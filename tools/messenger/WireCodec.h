// Requests and replies of the sub-process RPC as the messenger writes and reads
// them: cereal's binary archives and OpenSSL's Base64.
#pragma once

#include <optional>
#include <string>

namespace messenger {

std::string base64Encode(const std::string& bytes);
// nullopt when the text is no well-formed Base64.
std::optional<std::string> base64Decode(const std::string& text);

// Reply record bytes: code 0, empty text, then `valueBytes`.
std::string okReply(const std::string& valueBytes);
// Reply record bytes of a failure: code and text, no value.
std::string failedReply(int16_t code, const std::string& text);

// The value bytes of one archived narrow string / of "nothing" (one 8-bit 0).
std::string stringValue(const std::string& s);
std::string voidValue();

// The operation name at the start of a request and where its arguments start.
// nullopt when the request cannot be read.
std::optional<std::pair<std::string, size_t>> requestName(const std::string& request);
// Two narrow strings from `bytes` (the arguments of "onConnect").
std::optional<std::pair<std::string, std::string>> twoStrings(const std::string& bytes);

}  // namespace messenger
