#include "barcode/testing/PngGrey.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace bcode {
namespace testing {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void pngFailure(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

// Reads the file into `samples` (one or three 8-bit samples a pixel,
// `channels` says which); false when it is not a PNG this reader takes.
// Everything it fills is owned by the caller, so that the jump back from an
// error leaves nothing to destroy here.
bool readSamples(std::FILE* file, std::vector<uint8_t>* samples, std::vector<png_bytep>* rows, png_uint_32* width,
                 png_uint_32* height, int* channels) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailure, pngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    const int colourType = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) > 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Pillow widens grey of 1, 2 and 4 bits to the full range and reads a
    // palette entry's colour; it drops alpha and transparency unblended.
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
    if ((colourType & PNG_COLOR_MASK_ALPHA) != 0) png_set_strip_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    *channels = png_get_channels(png, info);
    if ((*channels != 1 && *channels != 3) || png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const size_t stride = png_get_rowbytes(png, info);
    samples->resize(stride * *height);
    rows->resize(*height);
    for (png_uint_32 y = 0; y < *height; ++y) (*rows)[y] = samples->data() + y * stride;
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

std::optional<GreyRaster> readPngGreyAsPillow(const std::string& path) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    png_byte signature[8];
    if (std::fread(signature, 1, sizeof signature, file.get()) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        return std::nullopt;
    }
    std::rewind(file.get());
    std::vector<uint8_t> samples;
    std::vector<png_bytep> rows;
    png_uint_32 width = 0, height = 0;
    int channels = 0;
    if (!readSamples(file.get(), &samples, &rows, &width, &height, &channels)) return std::nullopt;
    GreyRaster grey;
    grey.width = static_cast<int>(width);
    grey.height = static_cast<int>(height);
    grey.pixels.resize(static_cast<size_t>(width) * height);
    if (channels == 1) {
        grey.pixels = std::move(samples);
    } else {
        for (size_t i = 0; i < grey.pixels.size(); ++i) {
            const uint8_t* rgb = &samples[3 * i];
            grey.pixels[i] = static_cast<uint8_t>((rgb[0] * 19595u + rgb[1] * 38470u + rgb[2] * 7471u + 0x8000u) >> 16);
        }
    }
    return grey;
}

}  // namespace testing
}  // namespace bcode
