// The asset resource loader as the download-proxy library drives it: through
// its loader-callback base, with a fake library request that records what it
// is handed, and a recording host listener (or none).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/api/IRkAssetResourceLoader.h"
#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/RkAssetResourceLoader.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/testing/FakeLoaderRequest.h"
#include "media/api/testing/RecordingLogCallback.h"
#include "media/api/testing/RecordingLoaderListener.h"
#include "support/TextConv.h"

namespace {

using rk_lorvex::testing::FakeLoaderRequest;
using rk_lorvex::testing::RecordingLoaderListener;
using rk_lorvex::testing::RecordingLogCallback;

// A loader from the asset factory's slot, seen as the library sees it.
struct Loader {
  explicit Loader(IRkAssetResourceLoaderListener* listener)
      : sdk(RkGetAssetFactory()->CreateAssetResourceLoader(listener)), base(static_cast<RkAssetResourceLoader*>(sdk)) {}
  ~Loader() {
    if (sdk) sdk->Release();
  }
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  IRkAssetResourceLoader* sdk;
  rkdlproxy::RkProxyLoaderBaseCallback* base;
};

std::string textOf(const char16_t* text) { return text ? support::utf16ToUtf8(text) : "<null>"; }

// Each of the base's seven questions, with what the loader answers and what
// reaches the listener: with a listener that answers 0 (7, "video/mp4" and
// "text" for the size and texts) and with none.
TEST(RkAssetResourceLoader, EverySlotWithAListenerAndWithout) {
  using Base = rkdlproxy::RkProxyLoaderBaseCallback;
  using Request = FakeLoaderRequest;
  struct Row {
    const char* slot;
    std::string (*ask)(Base*, Request*);
    std::string withListener;
    std::string call;  // what the listener records
    std::string withoutListener;
  };
  const std::vector<Row> rows = {
      {"OnStartTask", [](Base* b, Request*) { return std::to_string(b->OnStartTask(4)); }, "-1", "OnStartTask(4)",
       "-1"},
      {"OnStartRequest", [](Base* b, Request*) { return std::to_string(b->OnStartRequest(4, 9, 5000000000, -1)); }, "0",
       "OnStartRequest(4,9,5000000000,-1)", "-1"},
      {"OnCloseRequest", [](Base* b, Request*) { return std::to_string(b->OnCloseRequest(4, -2, 3)); }, "0",
       "OnCloseRequest(4,-2,3)", "-1"},
      {"GetFileSize", [](Base* b, Request*) { return std::to_string(b->GetFileSize(4, 1)); }, "8589934592",
       "GetFileSize(4,1)", "-1"},
      {"GetContentType", [](Base* b, Request*) { return textOf(b->GetContentType(2, u"https://h/\u00e9.mp4")); },
       "video/mp4", "GetContentType(2,https://h/\xc3\xa9.mp4)", ""},
      {"GetContentText", [](Base* b, Request*) { return textOf(b->GetContentText(3, nullptr)); }, "text",
       "GetContentText(3,<null>)", ""},
      {"PollingData", [](Base* b, Request* r) { return std::to_string(b->PollingData(4, 6, r)); }, "0",
       "PollingData(4,6)", "-1"},
  };
  for (const Row& row : rows) {
    RecordingLoaderListener listener;
    listener.fileSize = int64_t{1} << 33;
    FakeLoaderRequest request(10, 0, u"r");
    Loader loader(&listener);
    EXPECT_EQ(row.ask(loader.base, &request), row.withListener) << row.slot;
    EXPECT_EQ(listener.calls, std::vector<std::string>{row.call}) << row.slot;

    Loader alone(nullptr);
    EXPECT_EQ(alone.sdk->GetListener(), nullptr);
    EXPECT_EQ(row.ask(alone.base, &request), row.withoutListener) << row.slot << " without a listener";
    EXPECT_TRUE(request.responses.empty());
  }
}

// Two polls hand the listener one data request, aimed at the library's
// request of each call; after the call it stands for nothing.
TEST(RkAssetResourceLoader, PollingAimsTheOneDataRequestAtEachCallsRequest) {
  RecordingLoaderListener listener;
  std::vector<std::string> seen;
  listener.onPolling = [&](IRkAssetResourceLoaderDataRequest* request) {
    seen.push_back(std::to_string(request->GetRequestedLength()) + "@" + std::to_string(request->GetRequestedOffset()) +
                   " " + textOf(request->GetRequestText()));
    const uint8_t bytes[] = {'a', 'b', 'c', 'd'};
    request->RespondWithData(bytes, 3);
  };
  Loader loader(&listener);
  FakeLoaderRequest first(100, 0, u"first"), second(-1, int64_t{1} << 40, nullptr);
  EXPECT_EQ(loader.base->PollingData(1, 0, &first), 0);
  EXPECT_EQ(loader.base->PollingData(1, 0, &second), 0);
  ASSERT_EQ(listener.requests.size(), 2u);
  EXPECT_EQ(listener.requests[0], listener.requests[1]) << "one data request, reused";
  EXPECT_EQ(seen, (std::vector<std::string>{"100@0 first", "-1@1099511627776 "}))
      << "a length of -1 reads -1; a null text reads empty";
  EXPECT_EQ(first.responses, std::vector<std::string>{"abc"});
  EXPECT_TRUE(second.responses.empty()) << "3 bytes are more than -1 asked for";

  // A host that kept the request past the call reaches no library request.
  IRkAssetResourceLoaderDataRequest* kept = listener.requests[1];
  EXPECT_EQ(kept->GetRequestedLength(), 0);
  EXPECT_EQ(kept->GetRequestedOffset(), 0);
  EXPECT_EQ(textOf(kept->GetRequestText()), "");
  const uint8_t late[] = {'x'};
  kept->RespondWithData(late, 1);
  EXPECT_TRUE(first.responses.size() == 1 && second.responses.empty());

  // Without a listener the data request still moves to the call's request and back.
  Loader alone(nullptr);
  FakeLoaderRequest third(5, 0, u"t");
  EXPECT_EQ(alone.base->PollingData(1, 0, &third), -1);
}

// Lengths the library's 32-bit request cannot take whole are refused and
// logged; what fits arrives with every byte.
TEST(RkAssetResourceLoader, RespondWithDataHandsOverOnlyWhatTheRequestCanTake) {
  RecordingLogCallback log;
  const std::string data(64, 'z');
  struct Row {
    int32_t requested;
    int64_t length;
    bool arrives;
  };
  const Row rows[] = {
      {64, 0, true},
      {64, 10, true},
      {64, 64, true},
      {64, 65, false},
      {64, -1, false},
      {64, (int64_t{1} << 32) + 10, false},  // would arrive as 10 bytes if cut
      {INT32_MAX, int64_t{INT32_MAX} + 1, false},
      {-1, 0, false},
      {-1, 1, false},
  };
  for (const Row& row : rows) {
    RecordingLoaderListener listener;
    listener.onPolling = [&](IRkAssetResourceLoaderDataRequest* request) {
      request->RespondWithData(reinterpret_cast<const uint8_t*>(data.data()), row.length);
    };
    Loader loader(&listener);
    FakeLoaderRequest request(row.requested, 0, u"");
    log.clear();
    loader.base->PollingData(1, 0, &request);
    const std::string what = std::to_string(row.length) + " of " + std::to_string(row.requested);
    if (row.arrives) {
      EXPECT_EQ(request.responses, std::vector<std::string>{data.substr(0, static_cast<size_t>(row.length))}) << what;
      EXPECT_TRUE(log.find("refused").empty()) << what;
    } else {
      EXPECT_TRUE(request.responses.empty()) << what;
      const auto refused = log.find("refused " + std::to_string(row.length) + " bytes");
      ASSERT_EQ(refused.size(), 1u) << what << "\n" << log.all();
      EXPECT_EQ(refused[0].level, RK_PLAYER_LOG_LEVEL_ERROR);
    }
  }
}

// The last release frees the loader without a word to the listener, whether
// it polled or not; the library's delete through its base frees it too.
TEST(RkAssetResourceLoader, DestructionTouchesNoListener) {
  RecordingLoaderListener listener;
  IRkAssetResourceLoader* never = RkGetAssetFactory()->CreateAssetResourceLoader(&listener);
  EXPECT_EQ(never->GetListener(), &listener);
  EXPECT_EQ(never->Release(), 0);

  IRkAssetResourceLoader* polled = RkGetAssetFactory()->CreateAssetResourceLoader(&listener);
  FakeLoaderRequest request(1, 0, u"");
  static_cast<RkAssetResourceLoader*>(polled)->PollingData(1, 0, &request);
  EXPECT_EQ(polled->AddRef(), 2);
  EXPECT_EQ(polled->Release(), 1);
  EXPECT_EQ(polled->Release(), 0);

  rkdlproxy::RkProxyLoaderBaseCallback* base =
      static_cast<RkAssetResourceLoader*>(RkGetAssetFactory()->CreateAssetResourceLoader(&listener));
  base->PollingData(1, 0, &request);
  delete base;
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"PollingData(1,0)", "PollingData(1,0)"}));
}

}  // namespace
