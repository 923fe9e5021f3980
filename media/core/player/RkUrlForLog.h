// The form of a source URL that log lines may show. Signed query strings,
// fragments and user credentials are secrets that a log, which leaves the
// machine with crash and problem reports, must not carry.
#pragma once

#include <string>

// The URL without its query, its fragment and the "user:password@" part of
// its authority; other texts (paths) are cut the same way at '?' or '#'.
std::string rkUrlForLog(const std::string& url);

// What a log line shows of a data source: a description document (text
// holding "<?xml version=", which may carry DRM cookies) as "<xml, N bytes>",
// anything else as rkUrlForLog gives it.
std::string rkDataSourceForLog(const std::string& source);
