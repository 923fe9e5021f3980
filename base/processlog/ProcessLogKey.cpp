// The server public key of the process log: a build setting that the
// environment may override at run time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/processlog/ProcessLog.h"

#ifndef VANTEL_HLOG_DEFAULT_PUBKEY
#define VANTEL_HLOG_DEFAULT_PUBKEY ""
#endif

namespace {

bool isKeyText(const char* s) {
  if (std::strlen(s) != 128) return false;
  for (const char* p = s; *p; ++p) {
    const char c = *p;
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

std::string processLogPublicKey() {
  const char* env = std::getenv("VANTEL_HLOG_PUBKEY");
  if (env && *env) {
    if (isKeyText(env)) return env;
    static std::once_flag reported;
    // The value itself is not repeated: it is only a key, but a log of the
    // console is no place for key material either way.
    std::call_once(reported, [] {
      std::fprintf(stderr,
                   "process log: VANTEL_HLOG_PUBKEY is not 128 hexadecimal characters; "
                   "using the built-in key\n");
    });
  }
  return VANTEL_HLOG_DEFAULT_PUBKEY;
}
