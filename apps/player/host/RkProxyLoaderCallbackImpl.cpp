/*
 * Serves a media file that is still growing. For each poll it asks the messenger how far the
 * download has come, reads what lies between the requested offset and that mark, and hands the
 * bytes to the request object. The start and close callbacks pass notices on, keyed by the media
 * id, while the size comes from the constructor and the content type from the url. Only the
 * playlist text changes after construction, and a mutex guards its updates.
 */
#include "apps/player/host/RkProxyLoaderCallbackImpl.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>
#include <string_view>
#include <vector>

#include "apps/player/host/LoaderMessenger.h"
#include "base/processlog/ProcessLog.h"
#include "media/api/IRkAssetResourceLoaderDataRequest.h"
#include "support/TextConv.h"
#include "support/UniqueFd.h"

namespace player_host {

namespace {

constexpr const char* kLoaderTag = "RkProxyLoaderCallbackImpl";
constexpr int kLoaderInfo = 2;
constexpr int kLoaderError = 4;

constexpr const char16_t* kTypeTransportStream = u"video/MP2T";
constexpr const char16_t* kTypePlaylist = u"application/vnd.apple.mpegurl";
constexpr const char16_t* kTypeMp4 = u"video/mp4";
// A playlist's text is read from its first bytes only.
constexpr size_t kContentTextLimit = 1024;

#define LOADER_LOG(level, function, ...) writeProcessLog(level, __FILE__, __LINE__, function, kLoaderTag, __VA_ARGS__)

// Widens to 64 bits so that one helper fills both %d and %lld; the cast to unsigned keeps the bits
// of a negative value such as -1.
LogArg n(int64_t v) { return LogArg{LogArg::kInteger, static_cast<uint64_t>(v)}; }

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool contains(std::u16string_view text, std::u16string_view part) { return text.find(part) != text.npos; }

}  // namespace

RkProxyLoaderCallbackImpl::RkProxyLoaderCallbackImpl(std::u16string mediaId, std::u16string filePath, int64_t fileSize,
                                                     int32_t playerId, std::shared_ptr<LoaderMessenger> messenger)
    : m_mediaId(std::move(mediaId)),
      m_filePath(std::move(filePath)),
      m_fileSize(fileSize),
      m_playerId(playerId),
      m_messenger(std::move(messenger)) {}

int32_t RkProxyLoaderCallbackImpl::OnStartTask(int32_t taskId) {
  LOADER_LOG(kLoaderInfo, "OnStartTask", "ProxyStart, task_id=%d, playerId=%d", n(taskId), n(m_playerId));
  if (m_messenger) m_messenger->proxyStart(m_mediaId);
  return 0;
}

// The task id reaches only the log and the return value; the messenger learns the media id and the
// byte range.
int32_t RkProxyLoaderCallbackImpl::OnStartRequest(int32_t taskId, int32_t /*word*/, int64_t startOffset,
                                                  int64_t endOffset) {
  LOADER_LOG(kLoaderInfo, "OnStartRequest",
             "PushStartRequestMsg, task_id=%d, playerId=%d, request_start=%lld, request_end=%lld", n(taskId),
             n(m_playerId), n(startOffset), n(endOffset));
  if (m_messenger) m_messenger->pushStartRequest(m_mediaId, startOffset, endOffset);
  return taskId + 100;
}

int32_t RkProxyLoaderCallbackImpl::OnCloseRequest(int32_t taskId, int32_t /*word*/, int32_t /*word2*/) {
  LOADER_LOG(kLoaderInfo, "OnCloseRequest", "PushCloseRequestMsg, task_id=%d, playerId=%d", n(taskId), n(m_playerId));
  if (m_messenger) m_messenger->pushCloseRequest(m_mediaId);
  return 0;
}

int64_t RkProxyLoaderCallbackImpl::GetFileSize(int32_t /*taskId*/, int32_t /*word*/) {
  LOADER_LOG(kLoaderInfo, "GetFileSize", "GetFileSize, file_size_=%lld", n(m_fileSize));
  return m_fileSize;
}

const char16_t* RkProxyLoaderCallbackImpl::GetContentType(int32_t /*word*/, const char16_t* url) {
  const std::u16string_view text = url ? std::u16string_view(url) : std::u16string_view();
  // The tests run in order and match anywhere in the url, so "a.m3u8?next=b.ts" counts as a
  // transport stream. A null url is read as empty text and falls through to MP4.
  if (contains(text, u".ts")) return kTypeTransportStream;
  if (contains(text, u".m3u8") || contains(text, u"rk_dl_autotype")) return kTypePlaylist;
  return kTypeMp4;
}

// The answer is never null: a file that is missing, empty or unreadable gives an empty string. The
// pointer leads into m_contentText, which the next call clears, so it must not be kept beyond
// that.
const char16_t* RkProxyLoaderCallbackImpl::GetContentText(int32_t /*word*/, const char16_t* directory) {
  std::lock_guard lock(m_contentMutex);
  m_contentText.clear();
  // The playlist's whole name is ".m3u8", so the directory "/a/b" gives "/a/b/.m3u8".
  const std::string path = support::utf16ToUtf8(directory ? directory : u"") + "/.m3u8";
  support::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return m_contentText.c_str();
  char bytes[kContentTextLimit];
  ssize_t got;
  // A signal can interrupt the read before any byte arrives; that is no failure, so it is tried
  // again.
  do {
    got = ::read(fd.get(), bytes, sizeof(bytes));
  } while (got < 0 && errno == EINTR);
  if (got > 0) m_contentText = support::utf8ToUtf16(std::string_view(bytes, static_cast<size_t>(got)));
  return m_contentText.c_str();
}

int32_t RkProxyLoaderCallbackImpl::PollingData(int32_t taskId, int32_t /*word*/,
                                               IRkAssetResourceLoaderDataRequest* request) {
  // A null request counts as length 0 and so leaves through the same error path as a length that
  // is not positive.
  const int64_t requested = request ? request->GetRequestedLength() : 0;
  if (requested <= 0) {
    LOADER_LOG(kLoaderError, "PollingData", "PollingData, task_id=%d, playerId=%d, arg error.", n(taskId),
               n(m_playerId));
    return -1;
  }
  const int64_t offset = request->GetRequestedOffset();
  // The messenger is asked in 32 bits; a longer request is served in part.
  const auto length = static_cast<int32_t>(std::min<int64_t>(requested, INT32_MAX));
  // The answer is an int32: media of 2 GiB or more cannot be served past
  // that mark, and a negative answer means nothing is there.
  const int64_t downloaded = m_messenger ? std::max(m_messenger->pollingData(m_mediaId, offset, length), 0) : 0;
  // The download size is a mark in the file, not a count from the offset. With 5000 bytes present
  // and 65536 asked for, offset 4096 gives 904, offset 5000 gives 0 and offset 6000 gives -1000,
  // which is refused below.
  const int64_t readySize = std::min<int64_t>(downloaded - offset, length);
  if (readySize < 0) {
    LOADER_LOG(kLoaderError, "PollingData",
               "PollingData, task_id=%d, playerId=%d, offset=%lld, readySize=%lld, download_size=%lld, download "
               "data error",
               n(taskId), n(m_playerId), n(offset), n(readySize), n(downloaded));
    return -1;
  }
  std::vector<uint8_t> buffer;
  int64_t read = -1;
  try {
    buffer.resize(static_cast<size_t>(readySize) + 1);  // never empty: ReadFileData refuses a null buffer
    read = ReadFileData(m_filePath, buffer.data(), offset, readySize);
  } catch (const std::bad_alloc&) {
    // Running out of memory is treated like a failed read, so the exception does not escape into
    // the SDK's calling thread.
    read = -1;
  }
  if (read < 0) {
    LOADER_LOG(kLoaderError, "PollingData",
               "PollingData, task_id=%d, playerId=%d, offset=%lld, readySize=%lld, download_size=%lld, read data "
               "error",
               n(taskId), n(m_playerId), n(offset), n(readySize), n(downloaded));
    // Here the range was valid but its bytes could not be fetched: the request gets no data and
    // the answer is 0, while -1 stands for a bad argument or an offset beyond the downloaded part.
    return 0;
  }
  // Also runs when nothing was read, so a request right at the download mark is answered with 0
  // bytes.
  request->RespondWithData(buffer.data(), read);
  if (read > 0)
    LOADER_LOG(kLoaderInfo, "PollingData",
               "PollingData after, task_id=%d, playerId=%d, offset=%lld, readySize=%lld, download_size=%lld, read "
               "size=%lld",
               n(taskId), n(m_playerId), n(offset), n(readySize), n(downloaded), n(read));
  return static_cast<int32_t>(readySize);
}

int64_t RkProxyLoaderCallbackImpl::ReadFileData(const std::u16string& path, uint8_t* buffer, int64_t offset,
                                                int64_t size) {
  if (path.empty() || !buffer) {
    LOADER_LOG(kLoaderError, "ReadFileData", "ReadFileData. file path is empty or buffer is nullptr");
    return -1;
  }
  // A finished download sits beside the file under the same name plus "_d".
  std::string file = support::utf16ToUtf8(path) + "_d";
  // The choice is made anew on each read, so later reads move to the finished copy once it
  // appears. Existence alone decides: a copy that cannot be opened fails the read, with no return
  // to the plain path.
  if (!exists(file)) file = support::utf16ToUtf8(path);
  support::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    LOADER_LOG(kLoaderError, "ReadFileData", "ReadFileData. fileHandle is invalid, return");
    return -1;
  }
  if (offset < 0) {
    LOADER_LOG(kLoaderError, "ReadFileData", "ReadFileData. read file %s error", LogArg::fromString(file.c_str()));
    return -1;
  }
  // A negative size becomes 0 instead of wrapping to a huge unsigned count, and a larger one is
  // capped at 2147483647.
  const auto count = static_cast<size_t>(std::clamp<int64_t>(size, 0, INT32_MAX));
  ssize_t got;
  do {
    // The offset travels with the call and the descriptor belongs to this call, so reads on
    // several threads share no file position.
    got = ::pread(fd.get(), buffer, count, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    LOADER_LOG(kLoaderError, "ReadFileData", "ReadFileData. read file %s error", LogArg::fromString(file.c_str()));
    return -1;
  }
  return got;
}

}  // namespace player_host
