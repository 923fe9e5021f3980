// The image service of the player host program: the image and barcode
// service of apps/player/media behind the host's image operations.
#pragma once

#include "apps/player/host/ImageService.h"
#include "apps/player/media/MediaMgr.h"

namespace player_host {

class MediaMgrImageService : public ImageService {
 public:
  int32_t resampleImage(const std::u16string& source, const std::u16string& outputBase,
                        player_media::ImageSize target) override {
    return m_media.ipc_resampleImage(source, outputBase, target);
  }
  int32_t decodeImage(const std::u16string& source, const std::u16string& mappingName, int32_t capacity) override {
    return m_media.ipc_decodeImage(source, mappingName, capacity);
  }
  vantel_rpc::QRScanResultRpc scanImageFile(const std::u16string& path) override {
    return m_media.ipc_scanQRCode(path);
  }
  vantel_rpc::QRScanResultRpc scanGreyPixels(const std::vector<uint8_t>& grey, int32_t width, int32_t height) override {
    return m_media.IpcScanQRCode(grey, width, height);
  }

 private:
  player_media::MediaMgr m_media;
};

}  // namespace player_host
