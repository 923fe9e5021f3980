/*
 * Runs a table of texts through redactUrlQueries and compares each result: plain texts, URLs with
 * and without a query, JSON and log lines.
 */
#include "plugins/liveplayer/LogRedaction.h"

#include <gtest/gtest.h>

using liveplayer::redactUrlQueries;

TEST(LogRedactionTest, QueryStringsOfUrlsBecomeAnEllipsis) {
  struct Case {
    // A cut runs from the question mark to a blank or an unescaped quote, so the comma between two
    // URLs goes too.
    const char* in;
    const char* out;
  } cases[] = {
      {"no url here? none", "no url here? none"},
      {"http://h.example/live/a.flv", "http://h.example/live/a.flv"},
      {"http://h.example/live/a.flv?sign=abc&t=1", "http://h.example/live/a.flv?\u2026"},
      {R"({"playUrl":"rtmp://h/live/s?token=x&k=2","mode":1})", R"({"playUrl":"rtmp://h/live/s?…","mode":1})"},
      {"old_url:http://a/x?k=1, new_url:https://b/y?k=2", "old_url:http://a/x?\u2026 new_url:https://b/y?\u2026"},
      {R"({"u":"http://a/x?q=\"quoted\"&s=secret"})", R"({"u":"http://a/x?…"})"},
      {"url :room://live.pelora.hollund.com?roomid=5 done? yes",
       "url :room://live.pelora.hollund.com?\u2026 done? yes"},
      {"", ""},
      {"://?", "://?\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(redactUrlQueries(c.in), c.out) << c.in;
}
