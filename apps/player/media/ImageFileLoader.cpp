#include "apps/player/media/ImageFileLoader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "apps/player/media/MediaMgr.h"
#include "platform/imaging/ImageFile.h"
#include "support/TextConv.h"

namespace player_media {

namespace {

int typeFromHeader(const unsigned char* header, size_t size) {
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (size >= 2 && header[0] == 'B' && header[1] == 'M') return platform::imaging::kTypeBmp;
  if (size >= 2 && header[0] == 0xFF && header[1] == 0xD8) return platform::imaging::kTypeJpeg;
  if (size >= 8 && std::memcmp(header, kPng, 8) == 0) return platform::imaging::kTypePng;
  return platform::imaging::kTypeUnknown;
}

}  // namespace

int loadImageFile(const std::u16string& path, const char* operation, platform::imaging::KitImage& image, int& typeCode,
                  MediaLog& log) {
  // The path is opened in its UTF-8 form, so every name the messenger can
  // send is found; one that is not valid UTF-16 names no file.
  const std::optional<std::string> utf8 = support::utf16ToUtf8Strict(path);
  // Only a regular file of a picture's size is read: a device would grow the
  // host without end and a FIFO would block its RPC thread forever.
  std::vector<unsigned char> bytes;
  const platform::imaging::ImageFileError read =
      utf8 ? platform::imaging::readImageFile(*utf8, bytes) : platform::imaging::ImageFileError::kCannotOpen;
  if (read != platform::imaging::ImageFileError::kNone) {
    MEDIA_LOG(log, kLogError, "MediaMgr", "%s.fopen error.", operation);
    return kImageOpenError;
  }
  if (bytes.size() < 11) {
    MEDIA_LOG(log, kLogError, "MediaMgr", "%s.read head error.", operation);
    return kImageHeaderError;
  }
  typeCode = typeFromHeader(bytes.data(), std::min<size_t>(bytes.size(), 20));
  if (!image.DecodeBytes(bytes.data(), bytes.size(), typeCode)) {
    MEDIA_LOG(log, kLogError, "MediaMgr", "%s.Decode error.", operation);
    return kImageDecodeError;
  }
  return kImageOk;
}

bool correctOrientation(platform::imaging::KitImage& image) {
  switch (image.GetExifOrientation()) {
    case 2: image.Mirror(); return false;
    case 3:
      image.Flip();
      image.Mirror();
      return false;
    case 4: image.Flip(); return false;
    case 5:
      image.RotateRight();
      image.Mirror();
      return true;
    case 6: image.RotateRight(); return true;
    case 7:
      image.RotateLeft();
      image.Mirror();
      return true;
    case 8: image.RotateLeft(); return true;
    default: return false;
  }
}

}  // namespace player_media
