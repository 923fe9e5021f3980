// The image service for the player host's tests: answers at once with fixed
// values and records each call with its arguments and thread.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/player/host/ImageService.h"
#include "support/TextConv.h"

namespace player_host::testing {

// Turns each call into one line of text and stores it with the caller's thread id, doing no image
// work. The four overrides all go through add, which appends under the mutex that calls() also
// takes, so a test may read the list while host threads still write to it.
class FakeImageService : public ImageService {
 public:
  struct Call {
    std::string text;
    std::thread::id thread;
  };

  int32_t resampleImage(const std::u16string& source, const std::u16string& outputBase,
                        player_media::ImageSize target) override {
    add("resample " + support::utf16ToUtf8(source) + " " + support::utf16ToUtf8(outputBase) + " " +
        std::to_string(target.cx) + "x" + std::to_string(target.cy));
    // Differs from decodeImage's 12, so a test can tell which of the two calls an answer came
    // from.
    return 11;
  }
  int32_t decodeImage(const std::u16string& source, const std::u16string& mappingName, int32_t capacity) override {
    add("decode " + support::utf16ToUtf8(source) + " " + support::utf16ToUtf8(mappingName) + " " +
        std::to_string(capacity));
    return 12;
  }
  vantel_rpc::QRScanResultRpc scanImageFile(const std::u16string& path) override {
    add("scan file " + support::utf16ToUtf8(path));
    return {{{"from a file", 64, 1.5, 2.5}}};
  }
  vantel_rpc::QRScanResultRpc scanGreyPixels(const std::vector<uint8_t>& grey, int32_t width, int32_t height) override {
    std::string bytes;
    // A comma follows each byte, the last one too: the pixels 1 and 2 in a 2x1 picture give "scan
    // grey 1,2, 2x1".
    for (uint8_t b : grey) bytes += std::to_string(b) + ",";
    add("scan grey " + bytes + " " + std::to_string(width) + "x" + std::to_string(height));
    return {{{"from pixels", 2048, 3, 4}}};
  }

  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }

 private:
  void add(std::string text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back({std::move(text), std::this_thread::get_id()});
  }

  mutable std::mutex m_mutex;
  std::vector<Call> m_calls;
};

}  // namespace player_host::testing
