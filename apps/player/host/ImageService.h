// The image and barcode service behind the player host's four image
// operations. The handlers call it on the RPC thread that received the call,
// never on the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/player/media/ImageSize.h"
#include "apps/player/rpctypes/QRScanResultRpc.h"

namespace player_host {

class ImageService {
 public:
  virtual ~ImageService() = default;
  virtual int32_t resampleImage(const std::u16string& source, const std::u16string& outputBase,
                                player_media::ImageSize target) = 0;
  virtual int32_t decodeImage(const std::u16string& source, const std::u16string& mappingName, int32_t capacity) = 0;
  virtual vantel_rpc::QRScanResultRpc scanImageFile(const std::u16string& path) = 0;
  virtual vantel_rpc::QRScanResultRpc scanGreyPixels(const std::vector<uint8_t>& grey, int32_t width,
                                                     int32_t height) = 0;
};

}  // namespace player_host
