// What a log line shows of a source URL.

#include "media/core/player/RkUrlForLog.h"

#include <gtest/gtest.h>

namespace {

TEST(RkUrlForLog, DropsQueryFragmentAndCredentialsAndKeepsTheRest) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://cdn.example/v/a.mp4?sign=abc&t=1", "https://cdn.example/v/a.mp4"},
      {"https://cdn.example/v/a.mp4#t=30", "https://cdn.example/v/a.mp4"},
      {"http://user:pw@cdn.example:8080/a.m3u8?token=x", "http://cdn.example:8080/a.m3u8"},
      {"rtmp://user@live.example", "rtmp://live.example"},
      {"http://cdn.example/a@b.mp4", "http://cdn.example/a@b.mp4"},  // an '@' in the path is no credential
      {"rtmp://live.example/app/stream", "rtmp://live.example/app/stream"},
      {"file:///home/u/a b.mp4", "file:///home/u/a b.mp4"},
      {"/tmp/en.srt", "/tmp/en.srt"},
      {"?only=query", ""},
      {"", ""},
  };
  // The input URL is streamed so that a failure names its row.
  for (const auto& c : cases) EXPECT_EQ(rkUrlForLog(c.url), c.shown) << c.url;
}

}  // namespace
