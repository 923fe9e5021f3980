// The first steps of both decode operations: open the picture by its UTF-8
// path, read its header, pick the type code and let the imaging kit decode
// it; and the turn that its EXIF orientation asks for.
#pragma once

#include <string>

#include "apps/player/media/MediaLog.h"
#include "platform/imaging/KitImage.h"

namespace player_media {

// kImageOk with the picture in `image` and the type code chosen from its
// first bytes; else kImageHeaderError, kImageOpenError or kImageDecodeError
// with the line "<operation>.read head error." (or ".fopen error.",
// ".Decode error.").
int loadImageFile(const std::u16string& path, const char* operation, platform::imaging::KitImage& image, int& typeCode,
                  MediaLog& log);

// Applies the orientation; true when it turned the picture by a quarter.
bool correctOrientation(platform::imaging::KitImage& image);

}  // namespace player_media
