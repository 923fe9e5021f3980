// The player host's service for still images: resampling and decoding image
// files for the messenger's display, and scanning image files and grey
// buffers for barcodes with a fresh barcode engine per call. The handlers
// run on the RPC runtime's threads, several at a time; nothing but GDI+'s
// start-up is shared between calls.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "apps/player/media/ImageSize.h"
#include "apps/player/media/MediaLog.h"
#include "apps/player/rpctypes/QRScanResultRpc.h"
#include "barcode/engine/OvrinMode.h"
#include "support/Clock.h"

class OvrinEngine;

namespace rpc {
class RpcEntity;
}

namespace player_media {

// Result codes of the two decode operations.
enum ImageResult : int32_t {
  kImageOk = 0,
  kImageHeaderError = 1,
  kImageOpenError = 2,
  kImageMappingError = 3,
  kImageDecodeError = 4,
  kImageTooLarge = 6,
  kImageResampleError = 7,
  kImageSaveError = 8,
  kImageShrinkError = 9,
};

class MediaMgr {
 public:
  explicit MediaMgr(MediaLog& log = processLog(), support::Clock& clock = support::steadyClock());

  // Binds the four operations under their wire names.
  void registerHandlers(rpc::RpcEntity& entity);

  int32_t ipc_resampleImage(std::u16string source, std::u16string outputBase, ImageSize target);
  int32_t ipc_decodeImage(std::u16string source, std::u16string mappingName, int32_t capacity);
  vantel_rpc::QRScanResultRpc ipc_scanQRCode(std::u16string path);
  vantel_rpc::QRScanResultRpc IpcScanQRCode(std::vector<uint8_t> grey, int32_t width, int32_t height);

  // The engine's set-up for a program folder: still image, every package,
  // timing on; with a known folder, AI on with the framework's nets
  // "res2.bin" (detector) and "res1.bin" (super resolution) from it; with an
  // empty one, AI off and no model paths.
  static OVRIN_MODE scanEngineMode(const std::string& programFolder);
  // The set-up for the running program's folder, then the QR Code and
  // own-code readers.
  static int initScanEngine(OvrinEngine& engine);
  std::vector<vantel_rpc::QRScanResultItem> doScanData(OvrinEngine& engine, const uint8_t* grey, int width, int height);
  // The size a picture file is scanned at: at most 1080 x 1080 pixels of
  // area, the sides reduced in proportion.
  static std::pair<int, int> scanSize(uint32_t width, uint32_t height);
  // `grey` (width x height) averaged down to newWidth x newHeight, each output
  // pixel the mean of the source box it covers.
  static std::vector<uint8_t> boxShrink(const uint8_t* grey, int width, int height, int newWidth, int newHeight);
  // The running program's folder, empty when unknown.
  static std::string GetProcessDir();

 private:
  uint32_t nowMs() const;

  MediaLog* log_;
  support::Clock* clock_;
};

// Starts GDI+ once per process, however many first calls arrive together.
void startGdiplusOnce();

}  // namespace player_media
