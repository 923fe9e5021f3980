/*
 * Turns premultiplied RGBA pixels into a complete image file and passes the bytes to an output
 * target. PNG and BMP first divide the colours by alpha, while JPEG just drops the alpha byte.
 * libpng and libjpeg push their output through callbacks that note a failed write in a sink and
 * carry on, so the failure surfaces in the encoder's return value. Fatal library errors jump back
 * to a setjmp in the encoder, which frees the library state and returns false.
 */
#include "media/core/subtitle/text_render/RkTextImageEncoder.h"

#include <png.h>
#include <cstdio>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "media/core/subtitle/text_render/IRkTextRenderer.h"

namespace rk_text_image {
namespace {

// Rounds to nearest by adding half of alpha before dividing: value 64 at alpha 128 gives (16320 +
// 64) / 128 = 128. A value above its alpha would pass 255, hence the clamp; alpha 0 has no colour
// to recover and would divide by zero.
uint8_t unpremultiply(uint8_t value, uint8_t alpha) {
  if (alpha == 0) return 0;
  if (alpha == 255) return value;
  const unsigned v = (static_cast<unsigned>(value) * 255u + alpha / 2u) / alpha;
  return static_cast<uint8_t>(v > 255u ? 255u : v);
}

// Straight (unpremultiplied) RGBA rows.
std::vector<uint8_t> straightRgba(const uint8_t* rgba, int width, int height) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < out.size(); i += 4) {
    const uint8_t a = rgba[i + 3];
    out[i] = unpremultiply(rgba[i], a);
    out[i + 1] = unpremultiply(rgba[i + 1], a);
    out[i + 2] = unpremultiply(rgba[i + 2], a);
    out[i + 3] = a;
  }
  return out;
}

struct PngSink {
  IRkTextOutputTarget* target;
  bool ok;
};

// A failed write does not stop libpng: later chunks are still offered to the target, and ok stays
// false once cleared.
void pngWrite(png_structp png, png_bytep data, png_size_t size) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (!sink->target->write(data, size)) sink->ok = false;
}

void pngFlush(png_structp png) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->target->flush();
}

// manager must stay the first member, because jpegErrorExit casts the jpeg_error_mgr pointer back
// to the whole struct.
struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

// libjpeg's default handler ends the process, and a replacement must not return either, so this
// jumps back into encodeJpeg.
void jpegErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  longjmp(error->jump, 1);
}

// As with JpegError, the callbacks cast info->dest to this struct, so manager has to come first.
struct JpegSink {
  jpeg_destination_mgr manager;
  IRkTextOutputTarget* target;
  std::vector<JOCTET> buffer;
  bool ok;
};

void jpegInitDestination(j_compress_ptr info) {
  auto* sink = reinterpret_cast<JpegSink*>(info->dest);
  sink->manager.next_output_byte = sink->buffer.data();
  sink->manager.free_in_buffer = sink->buffer.size();
}

// libjpeg calls this when the buffer is full and expects all of it to be written, whatever
// free_in_buffer says at that moment. Returning FALSE would suspend the compressor, so a failed
// write is only recorded.
boolean jpegEmptyBuffer(j_compress_ptr info) {
  auto* sink = reinterpret_cast<JpegSink*>(info->dest);
  if (!sink->target->write(sink->buffer.data(), sink->buffer.size())) sink->ok = false;
  sink->manager.next_output_byte = sink->buffer.data();
  sink->manager.free_in_buffer = sink->buffer.size();
  return TRUE;
}

// Runs from jpeg_finish_compress and writes the partly filled last buffer. The error path skips
// it, so nothing is flushed there.
void jpegTermDestination(j_compress_ptr info) {
  auto* sink = reinterpret_cast<JpegSink*>(info->dest);
  const size_t used = sink->buffer.size() - sink->manager.free_in_buffer;
  if (used > 0 && !sink->target->write(sink->buffer.data(), used)) sink->ok = false;
  sink->target->flush();
}

// Low byte first, dropping bits above 16: 0x1234 becomes 34 12.
void putLe16(std::vector<uint8_t>* out, uint32_t value) {
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}

void textImageEncoderPutLe32(std::vector<uint8_t>* out, uint32_t value) {
  putLe16(out, value & 0xFFFF);
  putLe16(out, value >> 16);
}

}  // namespace

bool encodePng(const uint8_t* rgba, int width, int height, IRkTextOutputTarget* target) {
  if (!rgba || width <= 0 || height <= 0 || !target) return false;
  std::vector<uint8_t> pixels = straightRgba(rgba, width, height);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  PngSink sink{target, true};
  // libpng takes one pointer per row; they point into pixels, which must outlive the write.
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) rows[y] = pixels.data() + static_cast<size_t>(y) * width * 4;
  // The vectors are built before this point, so a jump back here skips no constructor or
  // destructor, and the return releases them normally.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, pngWrite, pngFlush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  target->flush();
  return sink.ok;
}

bool encodeJpeg(const uint8_t* rgba, int width, int height, int quality, IRkTextOutputTarget* target) {
  if (!rgba || width <= 0 || height <= 0 || !target) return false;
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegErrorExit;
  JpegSink sink;
  sink.target = target;
  sink.buffer.resize(64 * 1024);
  sink.ok = true;
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  // This clears the struct except for err, so the error manager is set before it and dest after
  // it.
  jpeg_create_compress(&info);
  sink.manager.init_destination = jpegInitDestination;
  sink.manager.empty_output_buffer = jpegEmptyBuffer;
  sink.manager.term_destination = jpegTermDestination;
  info.dest = &sink.manager;
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // TRUE keeps the quantisation values within the 8-bit range of baseline JPEG.
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const uint8_t* src = rgba + static_cast<size_t>(info.next_scanline) * width * 4;
    for (int x = 0; x < width; ++x) memcpy(&row[static_cast<size_t>(x) * 3], src + static_cast<size_t>(x) * 4, 3);
    JSAMPROW rowPointer = row.data();
    jpeg_write_scanlines(&info, &rowPointer, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return sink.ok;
}

bool encodeBmp(const uint8_t* rgba, int width, int height, IRkTextOutputTarget* target) {
  if (!rgba || width <= 0 || height <= 0 || !target) return false;
  // The 64-bit product cannot overflow, and the check below keeps the total within the header's
  // 32-bit size field. The 54 is a 14-byte file header plus the 40-byte info header: a 2x3 image
  // has 24 pixel bytes and a size of 78.
  const uint64_t imageBytes = static_cast<uint64_t>(width) * height * 4;
  if (imageBytes + 54 > 0xFFFFFFFFull) return false;
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(imageBytes) + 54);
  // File header.
  out.push_back('B');
  out.push_back('M');
  textImageEncoderPutLe32(&out, static_cast<uint32_t>(imageBytes + 54));
  textImageEncoderPutLe32(&out, 0);
  textImageEncoderPutLe32(&out, 54);
  // Info header (40 bytes): positive height, rows bottom-up.
  textImageEncoderPutLe32(&out, 40);
  textImageEncoderPutLe32(&out, static_cast<uint32_t>(width));
  textImageEncoderPutLe32(&out, static_cast<uint32_t>(height));
  putLe16(&out, 1);
  putLe16(&out, 32);
  textImageEncoderPutLe32(&out, 0);  // no compression
  textImageEncoderPutLe32(&out, static_cast<uint32_t>(imageBytes));
  // The field counts pixels per metre: 72 / 0.0254 is about 2835.
  textImageEncoderPutLe32(&out, 2835);  // 72 dpi
  textImageEncoderPutLe32(&out, 2835);
  textImageEncoderPutLe32(&out, 0);
  textImageEncoderPutLe32(&out, 0);
  // Rows need no padding, since four bytes per pixel already meet BMP's four-byte row alignment.
  for (int y = height - 1; y >= 0; --y) {
    const uint8_t* src = rgba + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = src + static_cast<size_t>(x) * 4;
      const uint8_t a = p[3];
      out.push_back(unpremultiply(p[2], a));
      out.push_back(unpremultiply(p[1], a));
      out.push_back(unpremultiply(p[0], a));
      out.push_back(a);
    }
  }
  const bool ok = target->write(out.data(), out.size());
  target->flush();
  return ok;
}

}  // namespace rk_text_image
