/*
 * Shortens source texts by plain string searches, without parsing or validating them as URLs.
 */
#include "media/core/player/RkUrlForLog.h"

std::string rkUrlForLog(const std::string& url) {
  std::string shown = url.substr(0, url.find_first_of("?#"));
  const size_t scheme = shown.find("://");
  if (scheme != std::string::npos) {
    const size_t authority = scheme + 3;
    const size_t path = shown.find('/', authority);
    const size_t at = shown.rfind('@', path == std::string::npos ? std::string::npos : path);
    if (at != std::string::npos && at >= authority) shown.erase(authority, at + 1 - authority);
  }
  return shown;
}

std::string rkDataSourceForLog(const std::string& source) {
  if (source.find("<?xml version=") != std::string::npos) return "<xml, " + std::to_string(source.size()) + " bytes>";
  return rkUrlForLog(source);
}
