// The listener of the asset resource loader of a player whose file the
// messenger is still downloading. It tells the messenger about the download
// proxy's tasks and byte ranges, asks it how much of the file is present and
// reads the bytes itself from the file the messenger writes. Called on the
// download proxy's threads; it touches no player state.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "media/api/IRkAssetResourceLoaderListener.h"

namespace player_host {

class LoaderMessenger;

class RkProxyLoaderCallbackImpl : public IRkAssetResourceLoaderListener {
 public:
  // `messenger` may be null (no connection yet): no notices are sent and
  // every poll reads a downloaded size of 0.
  RkProxyLoaderCallbackImpl(std::u16string mediaId, std::u16string filePath, int64_t fileSize, int32_t playerId,
                            std::shared_ptr<LoaderMessenger> messenger);

  int32_t OnStartTask(int32_t taskId) override;
  int32_t OnStartRequest(int32_t taskId, int32_t word, int64_t startOffset, int64_t endOffset) override;
  int32_t OnCloseRequest(int32_t taskId, int32_t word, int32_t word2) override;
  int64_t GetFileSize(int32_t taskId, int32_t word) override;
  const char16_t* GetContentType(int32_t word, const char16_t* url) override;
  const char16_t* GetContentText(int32_t word, const char16_t* directory) override;
  int32_t PollingData(int32_t taskId, int32_t word, IRkAssetResourceLoaderDataRequest* request) override;

  // Up to `size` bytes of the file at `offset` (the finished copy "<path>_d"
  // when it exists) in one positioned read: the count read, 0 at the end of
  // the file, -1 on an error.
  static int64_t ReadFileData(const std::u16string& path, uint8_t* buffer, int64_t offset, int64_t size);

 private:
  const std::u16string m_mediaId;
  const std::u16string m_filePath;
  const int64_t m_fileSize;
  const int32_t m_playerId;
  const std::shared_ptr<LoaderMessenger> m_messenger;
  // The last answer of GetContentText; the download proxy may ask from more
  // than one thread.
  std::mutex m_contentMutex;
  std::u16string m_contentText;
};

}  // namespace player_host
