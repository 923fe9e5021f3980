// libjpeg reports errors by calling a function that must not return; it
// jumps back to the set-up point of the call in progress. The functions that
// set that point therefore hold only plain C values; the wrappers below them
// turn the outcome into C++ objects.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/imaging/ImageCodecs.h"

namespace platform::imaging {

namespace {

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpegFail(j_common_ptr info) {
  JpegError* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}

// Damaged data is decoded as far as it goes, as viewers do, but a scan that
// ends before its last row (the file ends, or a marker cuts the data) is a
// failure: the library would fill the missing rows and report success, so a
// few hundred bytes could stand for a picture of any size.
void jpegWarn(j_common_ptr info, int level) {
  if (level == -1 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER)) jpegFail(info);
}

// Pixels in a malloc'd block the caller frees; false with `message` filled.
bool readJpeg(const unsigned char* bytes, size_t size, unsigned char** pixels, int* width, int* height, char* message) {
  jpeg_decompress_struct info;
  JpegError jerr;
  jerr.message[0] = '\0';
  info.err = jpeg_std_error(&jerr.manager);
  jerr.manager.error_exit = jpegFail;
  jerr.manager.emit_message = jpegWarn;
  *pixels = nullptr;
  if (setjmp(jerr.jump) != 0) {
    jpeg_destroy_decompress(&info);
    std::free(*pixels);
    *pixels = nullptr;
    std::memcpy(message, jerr.message, JMSG_LENGTH_MAX);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  if (!sizeAllowed(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    std::snprintf(message, JMSG_LENGTH_MAX, "picture too large");
    return false;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const size_t stride = static_cast<size_t>(info.output_width) * 3;
  // Rows are kept as they arrive, so memory follows the data really present,
  // not the size the header claims.
  size_t rowsHeld = 0;
  while (info.output_scanline < info.output_height) {
    if (info.output_scanline == rowsHeld) {
      const size_t grown = rowsHeld == 0 ? std::min<size_t>(info.output_height, 64) : rowsHeld * 2;
      rowsHeld = std::min<size_t>(grown, info.output_height);
      unsigned char* larger = static_cast<unsigned char*>(std::realloc(*pixels, stride * rowsHeld));
      if (larger == nullptr) {
        std::free(*pixels);
        *pixels = nullptr;
        jpeg_destroy_decompress(&info);
        std::snprintf(message, JMSG_LENGTH_MAX, "out of memory");
        return false;
      }
      *pixels = larger;
    }
    JSAMPROW row = *pixels + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  *width = static_cast<int>(info.output_width);
  *height = static_cast<int>(info.output_height);
  jpeg_destroy_decompress(&info);
  return true;
}

// The encoded bytes in a malloc'd block the caller frees.
bool writeJpeg(const unsigned char* rgb, int width, int height, int quality, unsigned char** bytes,
               unsigned long* size) {
  jpeg_compress_struct info;
  JpegError jerr;
  info.err = jpeg_std_error(&jerr.manager);
  jerr.manager.error_exit = jpegFail;
  jerr.manager.emit_message = jpegQuiet;
  // The library grows the buffer and updates *bytes through its address.
  *bytes = nullptr;
  *size = 0;
  if (setjmp(jerr.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::free(*bytes);
    *bytes = nullptr;
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, bytes, size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // Full colour resolution (4:4:4): the pictures written here are small
  // previews, where halved colour would smear every edge.
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  const size_t stride = static_cast<size_t>(width) * 3;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<unsigned char*>(rgb) + stride * info.next_scanline;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

bool decodeJpeg(const unsigned char* bytes, size_t size, RgbImage& out, std::string& error) {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  char message[JMSG_LENGTH_MAX] = {};
  if (!readJpeg(bytes, size, &pixels, &width, &height, message)) {
    error = std::string("JPEG: ") + message;
    return false;
  }
  out.width = width;
  out.height = height;
  out.rgb.assign(pixels, pixels + static_cast<size_t>(width) * height * 3);
  std::free(pixels);
  return true;
}

bool encodeJpeg(const RgbImage& image, int quality, std::vector<unsigned char>& out) {
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  if (!writeJpeg(image.rgb.data(), image.width, image.height, quality, &bytes, &size)) return false;
  out.assign(bytes, bytes + size);
  std::free(bytes);
  return true;
}

}  // namespace platform::imaging
