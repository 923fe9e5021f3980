/*
 * Resamples and decodes picture files and scans pictures for barcodes, as operations bound to an
 * RPC entity. Both file operations start with loadImageFile and then turn and size the picture;
 * one saves the result under the caller's base name, the other copies the bitmap into a named file
 * mapping. Both scan operations arrive at one grey byte per pixel, bounded by scanSize, and take
 * it through initScanEngine and doScanData with an engine that lives for that call. File
 * operations report failure as a result code, scans by leaving the reply's results unfilled.
 */
#include "apps/player/media/MediaMgr.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cmath>
#include <exception>
#include <mutex>
#include <new>

#include "apps/player/media/ImageFileLoader.h"
#include "apps/player/media/ImageUtils.h"
#include "apps/player/media/ScanFormats.h"
#include "barcode/engine/OvrinEngine.h"
#include "base/rpc/RpcEntity.h"
#include "platform/filemapping/FileMapping.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/imaging/KitImage.h"
#include "platform/imaging/RgbImage.h"
#include "support/TextConv.h"

namespace player_media {

namespace {

constexpr const char* kTag = "MediaMgr";
constexpr int kResampleMode = 1;
// Shared by scanSize and by the bound on resampled pictures, so a change here moves both.
constexpr double kScanAreaLimit = 1166400.0;  // 1080 x 1080
// The scan engine's nets beside the program: the detector, then super
// resolution; both in the framework's format.
constexpr const char* kModelFileNames[2] = {"res2.bin", "res1.bin"};
constexpr int32_t kFrameworkBackend = 1;
// Bytes that come before the pixel rows in the block ipc_decodeImage copies; its size sums add
// them to stride x height.
constexpr size_t kDibHead = platform::imaging::KitImage::kBitsOffset;

}  // namespace

void startGdiplusOnce() {
  static std::once_flag started;
  static uintptr_t token = 0;  // kept for the life of the process
  // Callers that arrive during the first start-up wait here until it is done, so on return GDI+
  // start-up has been attempted whichever thread ran it.
  std::call_once(started, [] {
    platform::gdiplus::GdiplusStartupInput input;
    platform::gdiplus::GdiplusStartup(&token, &input, nullptr);
  });
}

// Only the addresses are kept, so the log and the clock must outlive the manager.
MediaMgr::MediaMgr(MediaLog& log, support::Clock& clock) : log_(&log), clock_(&clock) {}

// The 32-bit count wraps after about 49.7 days. Callers subtract two readings as unsigned values,
// which stays right across one wrap: from 4294967290 to 10 gives 16 ms.
uint32_t MediaMgr::nowMs() const { return static_cast<uint32_t>(clock_->nowUs() / 1000); }

// The handlers are bound to `this`, so the manager must stay alive as long as the entity can call
// them.
void MediaMgr::registerHandlers(rpc::RpcEntity& entity) {
  entity.bind("ipc_resampleImage", &MediaMgr::ipc_resampleImage, this);
  entity.bind("ipc_decodeImage", &MediaMgr::ipc_decodeImage, this);
  entity.bind("ipc_scanQRCode", &MediaMgr::ipc_scanQRCode, this);
  entity.bind("IpcScanQRCode", &MediaMgr::IpcScanQRCode, this);
}

// Scales the picture so that it covers the target box rather than fitting inside it, then saves it
// as "<outputBase>.rst". A 4000 x 3000 picture for a 200 x 200 box has ratios 20 and 15; the
// smaller one, 15, gives 266 x 200. The crop comes first, in the file's own orientation, and the
// turn follows.
int32_t MediaMgr::ipc_resampleImage(std::u16string source, std::u16string outputBase, ImageSize target) {
  MEDIA_LOG(*log_, kLogInfo, kTag, "ipc_resampleImage");
  const uint32_t start = nowMs();
  platform::imaging::KitImage image;
  int typeCode = 0;
  const int loaded = loadImageFile(source, "ipc_resampleImage", image, typeCode, *log_);
  if (loaded != kImageOk) return loaded;

  // At most 3:1, centred.
  const int width = image.Width(), height = image.Height();
  // The 3LL keeps the product out of 32-bit overflow. For 4000 x 1000 the kept width is 3000 and
  // `left` becomes 500, so columns 500 to 3500 remain.
  const int keptWidth = static_cast<int>(std::min<long long>(width, 3LL * height));
  const int keptHeight = static_cast<int>(std::min<long long>(height, 3LL * width));
  if (keptWidth != width || keptHeight != height) {
    const int left = (width - keptWidth) / 2, top = (height - keptHeight) / 2;
    image.Crop(left, top, left + keptWidth, top + keptHeight);
  }
  const bool quarterTurn = correctOrientation(image);

  // The box gets the same 3:1 limit as the picture, but by growing its short side: 900 x 100
  // becomes 900 x 300. A box of 90 x 0 therefore turns into 90 x 30 and goes on, while 0 x 0 stays
  // empty and is refused below. The 64-bit type leaves room for three times any int32 side.
  long long boxWidth = target.cx, boxHeight = target.cy;
  if (boxWidth > 3 * boxHeight) {
    boxHeight = boxWidth / 3;
  } else if (boxHeight > 3 * boxWidth) {
    boxWidth = boxHeight / 3;
  }
  // A box without area has no scale: refused before any division.
  if (boxWidth <= 0 || boxHeight <= 0) {
    MEDIA_LOG(*log_, kLogError, kTag, "ipc_resampleImage.Resample error.");
    return kImageResampleError;
  }
  // The kept sides were measured before the turn, so after a quarter turn the kept width is
  // compared with the box height. A 4000 x 3000 picture turned for a 300 x 400 box gives 4000/400
  // and 3000/300, both 10. A scale below 1 enlarges the picture.
  const float scale = quarterTurn ? std::min(static_cast<float>(keptWidth) / static_cast<float>(boxHeight),
                                             static_cast<float>(keptHeight) / static_cast<float>(boxWidth))
                                  : std::min(static_cast<float>(keptWidth) / static_cast<float>(boxWidth),
                                             static_cast<float>(keptHeight) / static_cast<float>(boxHeight));
  float newWidth = static_cast<float>(image.Width()) / scale;
  float newHeight = static_cast<float>(image.Height()) / scale;
  // A target past both the picture and the scan area is no use for display
  // and would cost gigabytes: it is bounded like a scan, keeping the shape.
  const double pictureArea = static_cast<double>(image.Width()) * image.Height();
  const double targetArea = static_cast<double>(newWidth) * newHeight;
  // A 2000 x 2000 picture asked to cover 8000 x 8000 has a target area 16 times its own, so both
  // sides are divided by 4 and it stays at 2000 x 2000. An infinite area is left out here and
  // refused by the range test that follows.
  if (targetArea > std::max(pictureArea, kScanAreaLimit) && std::isfinite(targetArea)) {
    const double bound = std::max(pictureArea, kScanAreaLimit);
    const float factor = static_cast<float>(std::sqrt(targetArea / bound));
    MEDIA_LOG(*log_, kLogInfo, kTag, "ipc_resampleImage. target %dx%d bounded", static_cast<int>(newWidth),
              static_cast<int>(newHeight));
    newWidth = std::max(1.0f, std::trunc(newWidth / factor));
    newHeight = std::max(1.0f, std::trunc(newHeight / factor));
  }
  // The first test is negated so that a NaN side fails it too. The range tests must come before
  // the casts, since converting a float that does not fit the integer type is undefined.
  if (!(newWidth >= 1.0f && newHeight >= 1.0f) || newWidth > INT_MAX || newHeight > INT_MAX ||
      !platform::imaging::sizeAllowed(static_cast<long long>(newWidth), static_cast<long long>(newHeight)) ||
      !image.Resample(static_cast<int>(newWidth), static_cast<int>(newHeight), kResampleMode)) {
    MEDIA_LOG(*log_, kLogError, kTag, "ipc_resampleImage.Resample error.");
    return kImageResampleError;
  }

  const std::optional<std::string> base = support::utf16ToUtf8Strict(outputBase);
  // The result keeps the source's format; a picture whose header was not recognised but which
  // still decoded is written as JPEG.
  const int saveType = typeCode == platform::imaging::kTypeUnknown ? platform::imaging::kTypeJpeg : typeCode;
  // An output name that is not valid UTF-16 skips the save and is reported as kImageSaveError.
  const bool saved = base && image.Save(*base + ".rst", saveType);
  MEDIA_LOG(*log_, kLogInfo, kTag, "ipc_resampleImage cost %d ms.", static_cast<int>(nowMs() - start));
  return saved ? kImageOk : kImageSaveError;
}

// The return value carries only a result code; the picture itself travels through the mapping,
// which the caller must have created under `mappingName`. The bitmap goes in whole, header first,
// halved up to three times if the room is short.
int32_t MediaMgr::ipc_decodeImage(std::u16string source, std::u16string mappingName, int32_t capacity) {
  MEDIA_LOG(*log_, kLogInfo, kTag, "ipc_decodeImage imageSize=%d", capacity);
  const uint32_t start = nowMs();
  platform::imaging::KitImage image;
  int typeCode = 0;
  const int loaded = loadImageFile(source, "ipc_decodeImage", image, typeCode, *log_);
  if (loaded != kImageOk) return loaded;
  if (image.GetDIB() == nullptr) {
    // The lenient conversion is enough here because the name is only logged.
    const std::string name = support::utf16ToUtf8(source);
    MEDIA_LOG(*log_, kLogError, kTag, "Null pDib for image %s!", name.c_str());
    return kImageDecodeError;
  }

  const std::optional<std::string> name = support::utf16ToUtf8Strict(mappingName);
  std::unique_ptr<platform::filemapping::FileMapping> mapping;
  if (!name || platform::filemapping::FileMapping::open(*name, true, mapping) != 0 || !mapping) {
    MEDIA_LOG(*log_, kLogError, kTag, "ipc_decodeImage.OpenFileMapping error.");
    return kImageMappingError;
  }
  platform::filemapping::MappedView view = mapping->map(true, 0, mapping->size());
  if (!view) {
    MEDIA_LOG(*log_, kLogError, kTag, "ipc_decodeImage.MapViewOfFile error.");
    return kImageMappingError;
  }
  // The turn must precede the size sums, because a quarter turn swaps the sides and with them the
  // row stride.
  correctOrientation(image);

  // The messenger's figure is trusted only as far as the mapping really goes.
  const uint64_t room = std::min<uint64_t>(capacity < 0 ? 0 : static_cast<uint64_t>(capacity), view.size());
  // Takes the smallest divisor whose estimate fits. With a stride of 4000 and 1000 rows, room for
  // kDibHead + 1000000 bytes passes over 1 and stops at 2 (2000 x 500). Past the `continue` every
  // path returns, so the picture is resampled at most once and from its full size.
  for (uint32_t divisor : {1u, 2u, 4u, 8u}) {
    const uint64_t stride = image.EffWidth(), height = static_cast<uint32_t>(image.Height());
    if (room < (stride / divisor) * (height / divisor) + kDibHead) continue;
    if (divisor > 1 && !image.Resample(std::max(1, image.Width() / static_cast<int>(divisor)),
                                       std::max(1, image.Height() / static_cast<int>(divisor)), kResampleMode)) {
      MEDIA_LOG(*log_, kLogError, kTag, "ipc_decodeImage.Resample error.");
      return kImageShrinkError;
    }
    // The estimate above rounds the stride down; the real bitmap must fit too.
    const uint64_t needed = kDibHead + static_cast<uint64_t>(image.EffWidth()) * image.Height();
    // Padding is what can upset the estimate: if 24-bit rows are padded to four bytes, 102 pixels
    // take 308 bytes, half of that is 154, yet 51 pixels need 156. The second test keeps the copy
    // from reading past the end of the source bitmap. No further divisor is tried after a misfit.
    if (needed > room || needed > image.DibSize()) return kImageTooLarge;
    std::memcpy(view.data(), image.GetDIB(), needed);
    MEDIA_LOG(*log_, kLogInfo, kTag, "ipc_decodeImage cost %d ms.", static_cast<int>(nowMs() - start));
    return kImageOk;
  }
  return kImageTooLarge;
}

// Draws the file through GDI+ at the size scanSize allows, turns the pixels grey and scans them.
// The caller gets no error code, so a file that cannot be read looks the same as one without
// barcodes.
vantel_rpc::QRScanResultRpc MediaMgr::ipc_scanQRCode(std::u16string path) {
  MEDIA_LOG(*log_, kLogInfo, kTag, "ipc_scanQRCode");
  // GDI+ has to be running before the Image below is constructed.
  startGdiplusOnce();
  const uint32_t start = nowMs();
  vantel_rpc::QRScanResultRpc reply;

  const std::optional<std::string> utf8 = support::utf16ToUtf8Strict(path);
  std::unique_ptr<platform::gdiplus::Image> image(new (std::nothrow)
                                                      platform::gdiplus::Image(utf8 ? *utf8 : std::string()));
  if (!image) {
    MEDIA_LOG(*log_, kLogError, kTag, "ipc_scanQRCode. Decode faild. err=%d", ENOMEM);
    return reply;
  }
  // A side of zero must stop here, because scanSize would raise it to 1 and the scan would carry
  // on.
  if (image->GetWidth() == 0 || image->GetHeight() == 0) {
    MEDIA_LOG(*log_, kLogError, kTag, "ipc_scanQRCode. Decode faild. width=%d, height=%d",
              static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight()));
    return reply;
  }
  const auto [scanWidth, scanHeight] = scanSize(image->GetWidth(), image->GetHeight());
  const size_t pixels = static_cast<size_t>(scanWidth) * scanHeight;
  std::vector<uint8_t> colour(pixels * 4);
  const bool drawn = getImagePixels(*image, colour.data(), scanWidth, scanHeight, *log_);
  // The pixels are already in `colour`, so the source picture is let go before the grey buffer and
  // the engine take memory.
  image.reset();
  // A picture that could not be drawn is not scanned: its buffer holds nothing.
  if (drawn) {
    std::vector<uint8_t> grey(pixels);
    for (size_t i = 0; i < pixels; ++i) {
      const unsigned blue = colour[i * 4], green = colour[i * 4 + 1], red = colour[i * 4 + 2];
      // The weights add up to 100 and the 50 rounds to nearest: pure red gives (7650 + 50) / 100 =
      // 77, and white stays 255.
      grey[i] = static_cast<uint8_t>((30 * red + 59 * green + 11 * blue + 50) / 100);
    }
    colour.clear();
    OvrinEngine engine;
    initScanEngine(engine);
    reply.results = doScanData(engine, grey.data(), scanWidth, scanHeight);
    engine.Release();
  }
  MEDIA_LOG(*log_, kLogInfo, kTag, "ipc_scanQRCode cost %d ms.", static_cast<int>(nowMs() - start));
  return reply;
}

// Scans grey bytes the peer sends, one per pixel with no padding between rows. The size test
// multiplies in 64 bits, since 65536 x 65536 would wrap to 0 in 32 bits and pass for any buffer. A
// buffer longer than width x height is accepted.
vantel_rpc::QRScanResultRpc MediaMgr::IpcScanQRCode(std::vector<uint8_t> grey, int32_t width, int32_t height) {
  MEDIA_LOG(*log_, kLogInfo, kTag, "IpcScanQRCode");
  startGdiplusOnce();
  const uint32_t start = nowMs();
  vantel_rpc::QRScanResultRpc reply;
  // The peer's sizes must describe the bytes it sent; only width x height of
  // them are read.
  if (width <= 0 || height <= 0 || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > grey.size()) {
    MEDIA_LOG(*log_, kLogError, kTag, "IpcScanQRCode. bad buffer: width=%d, height=%d, bytes=%llu", width, height,
              static_cast<unsigned long long>(grey.size()));
    return reply;
  }
  // The kit's size rule holds for pictures that come as pixels too: a scan
  // keeps a few bytes a pixel besides the buffer, which a picture past the
  // rule would turn into gigabytes.
  if (!platform::imaging::sizeAllowed(width, height)) {
    MEDIA_LOG(*log_, kLogError, kTag, "IpcScanQRCode. picture too large: width=%d, height=%d, more than %lld pixels",
              width, height, platform::imaging::kMaxPixels);
    return reply;
  }
  // The same area bound as for picture files: a larger buffer is averaged
  // down first, so a huge one costs a pass over its bytes, not gigabytes of
  // scanner work.
  const auto [scanWidth, scanHeight] = scanSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  // The sizes must change together with the buffer, as doScanData reads by them. The peer's
  // coordinates do not suffer: centres are sent as fractions of the sides, not as pixels.
  if (scanWidth != width || scanHeight != height) {
    grey = boxShrink(grey.data(), width, height, scanWidth, scanHeight);
    width = scanWidth;
    height = scanHeight;
  }
  OvrinEngine engine;
  initScanEngine(engine);
  reply.results = doScanData(engine, grey.data(), width, height);
  engine.Release();
  MEDIA_LOG(*log_, kLogInfo, kTag, "ipc_scanQRCode cost %d ms.", static_cast<int>(nowMs() - start));
  return reply;
}

// Box edges are rounded-down multiples, so shrinking 10 columns to 4 puts them at 0, 2, 5, 7 and
// 10, and the boxes meet without gap or overlap. The new sides must be positive, since the edges
// are divided by them.
std::vector<uint8_t> MediaMgr::boxShrink(const uint8_t* grey, int width, int height, int newWidth, int newHeight) {
  std::vector<uint8_t> out(static_cast<size_t>(newWidth) * newHeight);
  // One running sum per output column lets the source be read row by row. A 32-bit sum holds a box
  // of up to 16843009 pixels at 255.
  std::vector<uint32_t> sums(static_cast<size_t>(newWidth));
  for (int y = 0; y < newHeight; ++y) {
    const int64_t top = int64_t{y} * height / newHeight;
    // At least one source row is taken even where the rounded edges coincide, so the count divided
    // by below is never zero.
    const int64_t bottom = std::max(top + 1, int64_t{y + 1} * height / newHeight);
    std::fill(sums.begin(), sums.end(), 0u);
    for (int64_t row = top; row < bottom; ++row) {
      const uint8_t* line = grey + row * width;
      for (int x = 0; x < newWidth; ++x) {
        const int64_t left = int64_t{x} * width / newWidth;
        const int64_t right = std::max(left + 1, int64_t{x + 1} * width / newWidth);
        uint32_t sum = 0;
        for (int64_t column = left; column < right; ++column) sum += line[column];
        sums[x] += sum;
      }
    }
    // These edges must match those of the summing loop, or the divisor would not be the number of
    // pixels added. Half the count rounds to nearest: a sum of 10 over 4 pixels gives (10 + 2) / 4
    // = 3.
    for (int x = 0; x < newWidth; ++x) {
      const int64_t left = int64_t{x} * width / newWidth;
      const int64_t right = std::max(left + 1, int64_t{x + 1} * width / newWidth);
      const int64_t count = (right - left) * (bottom - top);
      out[static_cast<size_t>(y) * newWidth + x] = static_cast<uint8_t>((sums[x] + count / 2) / count);
    }
  }
  return out;
}

// Both sides are divided by the square root of the excess area. For 4000 x 3000 the area is about
// 10.29 times the limit, the factor about 3.21 and the result 1247 x 935. Smaller pictures keep
// their size.
std::pair<int, int> MediaMgr::scanSize(uint32_t width, uint32_t height) {
  constexpr double kAreaLimit = kScanAreaLimit;
  float scanWidth = static_cast<float>(width);
  float scanHeight = static_cast<float>(height);
  const double area = static_cast<double>(width) * height;
  if (area > kAreaLimit) {
    const float factor = static_cast<float>(std::sqrt(static_cast<double>(static_cast<float>(area / kAreaLimit))));
    scanWidth = std::trunc(scanWidth / factor);
    scanHeight = std::trunc(scanHeight / factor);
  }
  // In a very thin picture the short side can be cut to 0; it is raised to 1 so that buffers and
  // divisions have something to work with.
  return {std::max(1, static_cast<int>(scanWidth)), std::max(1, static_cast<int>(scanHeight))};
}

OVRIN_MODE MediaMgr::scanEngineMode(const std::string& programFolder) {
  OVRIN_MODE mode = stillScanMode();
  // Joined to an empty folder, the model names would point at the root directory, as in
  // "/res2.bin".
  if (programFolder.empty()) return mode;
  mode.use_ai = 1;
  mode.nn_backend = kFrameworkBackend;
  mode.detect_model_path = programFolder + "/" + kModelFileNames[0];
  mode.sr_model_path = programFolder + "/" + kModelFileNames[1];
  return mode;
}

int MediaMgr::initScanEngine(OvrinEngine& engine) {
  // Models that are missing or do not load leave the engine scanning
  // without them.
  const int ret = engine.Init(scanEngineMode(GetProcessDir()));
  // Readers are chosen only on an engine whose Init succeeded; otherwise its code is handed back.
  if (ret != 0) return ret;
  return engine.SetReaders({2, 3});
}

// Runs one scan and turns the engine's results into reply items. A failed scan and a picture
// without codes both give an empty list, and only the failure is logged. `grey` must hold width x
// height bytes.
std::vector<vantel_rpc::QRScanResultItem> MediaMgr::doScanData(OvrinEngine& engine, const uint8_t* grey, int width,
                                                               int height) {
  std::vector<vantel_rpc::QRScanResultItem> items;
  int ret = -1;
  try {
    ret = engine.ScanImage(grey, width, height);
  } catch (const std::exception&) {
    MEDIA_LOG(*log_, kLogError, kTag, "ipc_scanQRCode. ScanImage throw exception");
    // An exception joins the ordinary error path, so it leaves two log lines and the RPC call
    // still gets its reply.
    ret = -1;
  }
  if (ret != 0) {
    MEDIA_LOG(*log_, kLogError, kTag, "ipc_scanQRCode.GetOneResult error. ret=%d", ret);
    return items;
  }
  std::vector<OVRIN_RESULT> results;
  if (engine.GetResults(results) <= 0) return items;
  for (const OVRIN_RESULT& result : results) {
    vantel_rpc::QRScanResultItem item;
    item.data = result.info.text;
    // A format name without a code gives 0, and the item is sent all the same.
    item.format = formatNameToCode(result.info.formatName);
    // Centres are fractions from 0 to 1 of the scanned size, or -1 for both when the corners give
    // none; the text is still delivered.
    const auto [cx, cy] = computeResultCenter(result.corners, width, height);
    item.centerX = cx;
    item.centerY = cy;
    items.push_back(item);
  }
  return items;
}

std::string MediaMgr::GetProcessDir() {
  char path[4097] = {};
  // readlink writes no terminator, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return std::string();
  std::string folder(path, static_cast<size_t>(length));
  const size_t slash = folder.find_last_of('/');
  // The slash itself is dropped, "/opt/app/player" giving "/opt/app", and scanEngineMode adds its
  // own. A program directly under the root yields an empty folder, which there means no models.
  return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

}  // namespace player_media
