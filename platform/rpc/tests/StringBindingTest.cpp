/*
 * Checks that ncalrpc string bindings survive composing and parsing, that malformed ones get the
 * right status, and that the state of the runtime folder affects the result. A TempRuntimeDir
 * lives through each test, because a parsed binding carries a socket path below that root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/TextConv.h"
#include "platform/rpc/RpcClient.h"
#include "platform/runtime/testing/TempRuntimeDir.h"

namespace rpc = platform::rpc;

namespace {

TEST(StringBindingTest, ComposeAndParseAgree) {
  platform::runtime::testing::TempRuntimeDir rt;
  struct Case {
    std::u16string uuid, protseq, addr, endpoint, options, text;
  } cases[] = {
      {u"", u"ncalrpc", u"", u"vantel_1234", u"", u"ncalrpc:[vantel_1234]"},
      {u"", u"ncalrpc", u"", u"player_1234_42", u"", u"ncalrpc:[player_1234_42]"},
      {u"", u"ncalrpc", u"", u"ep", u"Security=x", u"ncalrpc:[ep,Security=x]"},
      {u"aa-bb", u"ncalrpc", u"", u"ep", u"", u"aa-bb@ncalrpc:[ep]"},
      {u"", u"ncalrpc", u"", u"a]b,c:d@e\\f[", u"", u"ncalrpc:[a\\]b\\,c\\:d\\@e\\\\f\\[]"},
  };
  // The last case holds every separator plus a backslash, so it passes only if composing escapes
  // them and parsing undoes exactly that.
  for (const auto& c : cases) {
    std::u16string text;
    ASSERT_EQ(rpc::stringBindingCompose(c.uuid, c.protseq, c.addr, c.endpoint, c.options, text), rpc::kOk);
    EXPECT_EQ(text, c.text);
    rpc::Binding b;
    ASSERT_EQ(rpc::bindingFromStringBinding(text, b), rpc::kOk);
    EXPECT_EQ(support::utf8ToUtf16(b.endpoint), c.endpoint);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(b.socketPath.rfind(rt.path() + "/ncalrpc/", 0), 0u) << b.socketPath;
    EXPECT_EQ(rpc::stringFree(text), rpc::kOk);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(rpc::bindingFree(b), rpc::kOk);
    EXPECT_FALSE(b.valid());
  }
}

TEST(StringBindingTest, MalformedBindingsAreRefused) {
  platform::runtime::testing::TempRuntimeDir rt;
  struct Case {
    std::u16string text;
    rpc::Status status;
  } cases[] = {
      {u"ncalrpc", rpc::kInvalidStringBinding},
      {u"ncalrpc:[ep", rpc::kInvalidStringBinding},
      {u"ncalrpc:[ep]tail", rpc::kInvalidStringBinding},
      {u"ncalrpc:otherhost[ep]", rpc::kInvalidStringBinding},
      {u"ncacn_np:[ep]", rpc::kProtseqNotSupported},
      {u"ncalrpc:", rpc::kInvalidEndpointFormat},
      {u"ncalrpc:[]", rpc::kInvalidEndpointFormat},
      {u"ncalrpc:[" + std::u16string(110, u'e') + u"]", rpc::kInvalidEndpointFormat},
      {u"ncalrpc:localhost[ep]", rpc::kOk},
  };
  // The 110-character endpoint alone exceeds kMaxSocketPath (107), so it cannot fit under even the
  // shortest root.
  for (const auto& c : cases) {
    rpc::Binding b;
    EXPECT_EQ(rpc::bindingFromStringBinding(c.text, b), c.status) << support::utf16ToUtf8(c.text);
  }
}

TEST(StringBindingTest, UnusableRuntimeFolderMeansNoServer) {
  platform::runtime::testing::TempRuntimeDir rt;
  // An existing root must have mode exactly 0700 and is not repaired, so 0755 makes it unusable
  // although the binding text is well formed.
  ASSERT_EQ(::chmod(rt.path().c_str(), 0755), 0);
  rpc::Binding b;
  EXPECT_EQ(rpc::bindingFromStringBinding(u"ncalrpc:[ep]", b), rpc::kServerUnavailable);
  EXPECT_FALSE(b.valid());
}

}  // namespace
