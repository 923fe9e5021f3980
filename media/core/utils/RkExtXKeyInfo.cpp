#include "media/core/utils/RkExtXKeyInfo.h"

#include <string_view>

#include "support/Hex.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// KEYID=0x... and IV=0x...: the value ends at the next comma or, for the last
// attribute of the line, at its end. Pairs of hex digits become bytes; blanks
// are skipped, the first other character ends the value, an unpaired last
// digit is dropped.
void readHexAttribute(std::string_view line, std::string_view name, std::vector<uint8_t>& out) {
  const size_t at = line.find(name);
  if (at == std::string_view::npos) return;
  std::string_view value = line.substr(at + name.size());
  value = value.substr(0, value.find(','));
  if (value.size() < 2 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return;
  int high = -1;
  for (char c : value.substr(2)) {
    if (isBlank(c)) continue;
    const int digit = support::hexDigitValue(c);
    if (digit < 0) break;
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
}

// NAME="...": the text up to the next double quote; nothing without one.
void readQuotedAttribute(std::string_view line, std::string_view name, std::string& out) {
  const size_t at = line.find(name);
  if (at == std::string_view::npos) return;
  const std::string_view value = line.substr(at + name.size());
  const size_t end = value.find('"');
  if (end == std::string_view::npos) return;
  out.assign(value.substr(0, end));
}

}  // namespace

RkExtXKeyInfo::~RkExtXKeyInfo() { reset(); }

void RkExtXKeyInfo::reset() {
  method = RK_EXT_X_KEY_METHOD_NONE;
  uri.clear();
  keyId.clear();
  iv.clear();
  keyFormat.clear();
  keyFormatVersions.clear();
}

bool rkParseExtXKeyLine(const char* lineText, RkExtXKeyInfo* info) {
  if (info == nullptr) return false;
  info->reset();
  if (lineText == nullptr) return false;
  const std::string_view line(lineText);
  if (!line.starts_with("#EXT-X-KEY")) return false;
  const size_t methodAt = line.find("METHOD=");
  if (methodAt == std::string_view::npos) return false;

  // The comma is part of each comparison, so SAMPLE-AES never matches the
  // start of SAMPLE-AES-CTR.
  const std::string_view method = line.substr(methodAt + 7);
  struct Known {
    std::string_view text;
    int32_t value;
  };
  static constexpr Known kMethods[] = {
      {"NONE,", RK_EXT_X_KEY_METHOD_NONE},
      {"AES-128,", RK_EXT_X_KEY_METHOD_AES_128},
      {"SAMPLE-AES,", RK_EXT_X_KEY_METHOD_SAMPLE_AES},
      {"SAMPLE-SM4,", RK_EXT_X_KEY_METHOD_SAMPLE_SM4},
      {"SAMPLE-AES-CTR,", RK_EXT_X_KEY_METHOD_SAMPLE_AES_CTR},
  };
  for (const auto& known : kMethods) {
    if (method.starts_with(known.text)) info->method = known.value;
  }
  if (info->method == RK_EXT_X_KEY_METHOD_NONE) return true;

  readHexAttribute(line, "KEYID=", info->keyId);
  readHexAttribute(line, "IV=", info->iv);
  readQuotedAttribute(line, "URI=\"", info->uri);
  readQuotedAttribute(line, "KEYFORMAT=\"", info->keyFormat);
  readQuotedAttribute(line, "KEYFORMATVERSIONS=\"", info->keyFormatVersions);
  return true;
}
