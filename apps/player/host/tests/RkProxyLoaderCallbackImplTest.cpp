// The download-proxy loader callback against a recording messenger and a
// recording data request: what it asks, what it hands over, what it answers.
#include "apps/player/host/RkProxyLoaderCallbackImpl.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/player/host/LoaderMessenger.h"
#include "media/api/IRkAssetResourceLoaderDataRequest.h"
#include "support/TextConv.h"
#include "support/testing/TempDir.h"

namespace {

using player_host::LoaderMessenger;
using player_host::RkProxyLoaderCallbackImpl;

// Stands in for the messenger: each call is written down as a line of text, and pollingData
// answers with the preset `downloaded`, whatever it is asked. The polling tests set that number,
// poll through a RecordingRequest, and compare the calls made, the bytes handed over and the value
// returned.
class ScriptedMessenger : public LoaderMessenger {
 public:
  void proxyStart(const std::u16string& mediaId) override { calls.push_back("ProxyStart " + text(mediaId)); }
  void pushStartRequest(const std::u16string& mediaId, int64_t start, int64_t end) override {
    calls.push_back("PushStartRequestMsg " + text(mediaId) + " " + std::to_string(start) + " " + std::to_string(end));
  }
  void pushCloseRequest(const std::u16string& mediaId) override {
    calls.push_back("PushCloseRequestMsg " + text(mediaId));
  }
  int32_t pollingData(const std::u16string& mediaId, int64_t offset, int32_t length) override {
    calls.push_back("PollingData " + text(mediaId) + " " + std::to_string(offset) + " " + std::to_string(length));
    return downloaded;
  }
  static std::string text(const std::u16string& s) { return support::utf16ToUtf8(s); }

  int32_t downloaded = 0;
  std::vector<std::string> calls;
};

// A request with a fixed offset and length. `responded` stays unset until RespondWithData runs,
// which separates no answer from an answer of zero bytes.
class RecordingRequest : public IRkAssetResourceLoaderDataRequest {
 public:
  RecordingRequest(int64_t offset, int64_t length) : m_offset(offset), m_length(length) {}
  int64_t GetRequestedLength() override { return m_length; }
  int64_t GetRequestedOffset() override { return m_offset; }
  const char16_t* GetRequestText() override { return u""; }
  void RespondWithData(const uint8_t* data, int64_t length) override {
    // Copies the bytes, so that they can be compared after the callback and its buffer are gone.
    responded = std::vector<uint8_t>(data, data + length);
  }
  std::optional<std::vector<uint8_t>> responded;

 private:
  int64_t m_offset;
  int64_t m_length;
};

// A file of `size` bytes whose byte i is (i * 7 + 3) & 0xFF, and its bytes.
std::vector<uint8_t> writePattern(const std::string& path, size_t size, int seed = 3) {
  std::vector<uint8_t> bytes(size);
  // The cast keeps the low 8 bits: with seed 3, byte 36 is 255 and byte 37 is 262 - 256 = 6.
  // Another seed shifts the values, which tells two files of one size apart.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
  // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
  // closed before a test reads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(size));
  return bytes;
}

class LoaderCallbackTest : public ::testing::Test {
 protected:
  // Makes a new callback per call. The 1200000 is the size GetFileSize later reports, whatever the
  // file on disk holds.
  std::unique_ptr<RkProxyLoaderCallbackImpl> callback(const std::string& path, bool withMessenger = true) {
    return std::make_unique<RkProxyLoaderCallbackImpl>(u"m2", support::utf8ToUtf16(path), 1200000, 1,
                                                       withMessenger ? messenger_ : nullptr);
  }
  vantel::testing::TempDir dir_;
  std::shared_ptr<ScriptedMessenger> messenger_ = std::make_shared<ScriptedMessenger>();
};

struct PollCase {
  const char* name;
  int64_t offset;
  int64_t length;
  int32_t downloaded;   // the messenger's answer
  int32_t result;       // PollingData's answer
  int64_t responded;    // bytes handed over, -1: no answer handed over
  int64_t askedLength;  // the length the messenger is asked with
};

TEST_F(LoaderCallbackTest, PollingServesWhatTheMessengerHasDownloaded) {
  const std::string path = dir_.file("dl.mp4");
  const std::vector<uint8_t> file = writePattern(path, 1100000);
  // The answer is the downloaded count minus the offset, capped at the requested length: 1040000 -
  // 1000000 gives 40000, while 1100000 - 1000000 is cut from 100000 to 65536. A count below the
  // offset gives -1, and a negative count is taken as 0. In the row past the end of the file the
  // answer is 65536, but the 1100000-byte file has just 10000 bytes after offset 1090000, so
  // `result` and `responded` differ.
  const PollCase cases[] = {
      {"part of the request present", 1000000, 65536, 1040000, 40000, 40000, 65536},
      {"all of it present", 1000000, 65536, 1100000, 65536, 65536, 65536},
      {"nothing past the offset", 1000000, 65536, 1000000, 0, 0, 65536},
      {"less than the offset", 1000000, 65536, 900000, -1, -1, 65536},
      {"negative answer reads as nothing at 0", 0, 65536, -5, 0, 0, 65536},
      {"negative answer past 0", 10, 65536, -5, -1, -1, 65536},
      {"answer past the end of the file", 1090000, 65536, 1200000, 65536, 10000, 65536},
      {"length above 32 bits asked as INT32_MAX", 0, int64_t{1} << 33, 16, 16, 16, INT32_MAX},
  };
  for (const PollCase& c : cases) {
    SCOPED_TRACE(c.name);
    messenger_->calls.clear();
    messenger_->downloaded = c.downloaded;
    RecordingRequest request(c.offset, c.length);
    EXPECT_EQ(callback(path)->PollingData(7, 0, &request), c.result);
    EXPECT_EQ(messenger_->calls, std::vector<std::string>{"PollingData m2 " + std::to_string(c.offset) + " " +
                                                          std::to_string(c.askedLength)});
    // An unset optional must not be dereferenced, so rows without an answer leave here. The row
    // with nothing past the offset goes on and expects an empty vector.
    if (c.responded < 0) {
      EXPECT_FALSE(request.responded);
      continue;
    }
    ASSERT_TRUE(request.responded);
    const auto from = file.begin() + c.offset;
    EXPECT_EQ(*request.responded, std::vector<uint8_t>(from, from + c.responded));
  }
}

TEST_F(LoaderCallbackTest, BadRequestsAndMissingFilesAnswerWithoutData) {
  const std::string path = dir_.file("dl.mp4");
  writePattern(path, 1000);
  messenger_->downloaded = 1000;
  // No request, or one for no bytes: refused before the messenger is asked.
  EXPECT_EQ(callback(path)->PollingData(1, 0, nullptr), -1);
  for (int64_t length : {int64_t{0}, int64_t{-1}}) {
    RecordingRequest request(0, length);
    EXPECT_EQ(callback(path)->PollingData(1, 0, &request), -1);
    EXPECT_FALSE(request.responded);
  }
  EXPECT_TRUE(messenger_->calls.empty());
  // The file is gone: nothing handed over, 0.
  RecordingRequest missing(0, 100);
  // The messenger reports 1000 bytes, so by count 100 would be due; the unreadable file turns that
  // into 0.
  EXPECT_EQ(callback(dir_.file("absent.mp4"))->PollingData(1, 0, &missing), 0);
  EXPECT_FALSE(missing.responded);
  // An empty path cannot be read either.
  RecordingRequest empty(0, 100);
  EXPECT_EQ(callback("")->PollingData(1, 0, &empty), 0);
  EXPECT_FALSE(empty.responded);
  // Without a messenger nothing is downloaded.
  RecordingRequest atZero(0, 100), further(10, 100);
  // A missing messenger counts as zero bytes downloaded: at offset 0 that gives an empty answer
  // and 0, while at offset 10 the count lies below the offset and gives -1.
  EXPECT_EQ(callback(path, false)->PollingData(1, 0, &atZero), 0);
  ASSERT_TRUE(atZero.responded);
  EXPECT_TRUE(atZero.responded->empty());
  EXPECT_EQ(callback(path, false)->PollingData(1, 0, &further), -1);
}

TEST_F(LoaderCallbackTest, AFinishedCopyBesideTheFileIsReadInstead) {
  const std::string path = dir_.file("dl.mp4");
  writePattern(path, 4096, 3);
  // Same size, different seed: byte 100 is 191 in the plain file and 31 in the "_d" one, so the
  // comparison below shows which was read.
  const std::vector<uint8_t> finished = writePattern(path + "_d", 4096, 99);
  messenger_->downloaded = 4096;
  RecordingRequest request(100, 50);
  EXPECT_EQ(callback(path)->PollingData(1, 0, &request), 50);
  ASSERT_TRUE(request.responded);
  EXPECT_EQ(*request.responded, std::vector<uint8_t>(finished.begin() + 100, finished.begin() + 150));
  uint8_t buffer[8];
  // Of the 8 bytes asked for, 4096 - 4090 = 6 are left. A start past the end reads 0 bytes, and a
  // null buffer is refused with -1.
  EXPECT_EQ(RkProxyLoaderCallbackImpl::ReadFileData(support::utf8ToUtf16(path), buffer, 4090, 8), 6);
  EXPECT_EQ(RkProxyLoaderCallbackImpl::ReadFileData(support::utf8ToUtf16(path), buffer, 5000, 8), 0);
  EXPECT_EQ(RkProxyLoaderCallbackImpl::ReadFileData(support::utf8ToUtf16(path), nullptr, 0, 8), -1);
}

TEST_F(LoaderCallbackTest, TaskAndRequestNoticesAndTheirAnswers) {
  auto cb = callback(dir_.file("dl.mp4"));
  EXPECT_EQ(cb->OnStartTask(3), 0);
  // The answer is the first argument plus 100, so 7 gives 107. The next start, 5000000000, does
  // not fit 32 bits and must reach the messenger whole, as must the end of -1.
  EXPECT_EQ(cb->OnStartRequest(7, 0, 0, 65535), 107);
  EXPECT_EQ(cb->OnStartRequest(8, 0, 5000000000, -1), 108);
  EXPECT_EQ(cb->OnCloseRequest(7, 0, 0), 0);
  EXPECT_EQ(cb->GetFileSize(7, 0), 1200000);
  EXPECT_EQ(messenger_->calls,
            (std::vector<std::string>{"ProxyStart m2", "PushStartRequestMsg m2 0 65535",
                                      "PushStartRequestMsg m2 5000000000 -1", "PushCloseRequestMsg m2"}));
  // Without a messenger the answers stay the same.
  auto alone = callback(dir_.file("dl.mp4"), false);
  EXPECT_EQ(alone->OnStartTask(3), 0);
  EXPECT_EQ(alone->OnStartRequest(7, 0, 0, 1), 107);
  EXPECT_EQ(alone->OnCloseRequest(7, 0, 0), 0);
}

TEST_F(LoaderCallbackTest, ContentTypeByTheFirstRuleThatMatches) {
  // The rows fix the order of the rules: ".ts" wins over ".m3u8", as list.m3u8?seg=2.ts shows, and
  // a query after the name does not hide it. A URL that matches no rule, empty and null included,
  // is video/mp4.
  const struct {
    const char16_t* url;
    const char16_t* type;
  } cases[] = {
      {u"http://h/a/index.m3u8", u"application/vnd.apple.mpegurl"},
      {u"http://h/a/seg1.ts", u"video/MP2T"},
      {u"http://h/a/seg1.ts?x=1", u"video/MP2T"},
      {u"http://h/a/list.m3u8?seg=2.ts", u"video/MP2T"},
      {u"http://h/a/rk_dl_autotype/1", u"application/vnd.apple.mpegurl"},
      {u"http://h/a/clip.flv", u"video/mp4"},
      {u"", u"video/mp4"},
      {nullptr, u"video/mp4"},
  };
  auto cb = callback(dir_.file("dl.mp4"));
  for (const auto& c : cases)
    EXPECT_EQ(std::u16string(cb->GetContentType(0, c.url)), c.type) << (c.url ? support::utf16ToUtf8(c.url) : "null");
}

TEST_F(LoaderCallbackTest, ContentTextIsThePlaylistsFirstKilobyte) {
  auto cb = callback(dir_.file("dl.mp4"));
  const std::u16string folder = support::utf8ToUtf16(dir_.path());
  EXPECT_EQ(std::u16string(cb->GetContentText(0, folder.c_str())), u"");
  // Each é takes two bytes in UTF-8 and one unit in UTF-16. The limit counts bytes before
  // conversion, so 1024 bytes become 1022 units. These lines fill the first 31 bytes and the rest
  // is x, so the cut splits no character.
  std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n\xC3\xA9t\xC3\xA9\n";
  playlist += std::string(2000, 'x');
  std::ofstream(dir_.file(".m3u8"), std::ios::binary) << playlist;
  // Copied into a string because the later calls replace the stored answer.
  const std::u16string text = cb->GetContentText(0, folder.c_str());
  EXPECT_EQ(text, support::utf8ToUtf16(playlist.substr(0, 1024)));
  // An empty playlist, or none, empties the stored answer.
  std::ofstream(dir_.file(".m3u8"), std::ios::trunc);
  EXPECT_EQ(std::u16string(cb->GetContentText(0, folder.c_str())), u"");
  EXPECT_EQ(std::u16string(cb->GetContentText(0, nullptr)), u"");
}

}  // namespace
