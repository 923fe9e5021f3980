#include "tools/bcode_scan/GreyImageFile.h"

#include <png.h>

#include <cctype>
#include <csetjmp>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace bcode_scan {

namespace {

bool tooLarge(long long width, long long height) { return width * height > kMaxPixels; }

bool decodePgm(const std::string& bytes, GreyPicture& picture, std::string& error) {
    size_t pos = 2;  // after "P5"
    auto skipSpaceAndComments = [&]() {
        while (pos < bytes.size()) {
            const unsigned char c = static_cast<unsigned char>(bytes[pos]);
            if (c == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n' && bytes[pos] != '\r') ++pos;
            } else if (std::isspace(c)) {
                ++pos;
            } else {
                break;
            }
        }
    };
    auto number = [&](long long& value) {
        skipSpaceAndComments();
        value = 0;
        bool any = false;
        while (pos < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[pos]))) {
            value = value * 10 + (bytes[pos] - '0');
            if (value > 1000000000LL) return false;
            ++pos;
            any = true;
        }
        return any;
    };
    // Every header token must be followed by whitespace (or a comment).
    auto separated = [&]() {
        return pos < bytes.size() &&
               (std::isspace(static_cast<unsigned char>(bytes[pos])) || bytes[pos] == '#');
    };

    if (pos >= bytes.size() || !separated()) {
        error = "malformed PGM header";
        return false;
    }
    long long width = 0, height = 0, maxval = 0;
    if (!number(width) || !separated() || !number(height) || !separated() || !number(maxval)) {
        error = "malformed PGM header";
        return false;
    }
    // A single whitespace byte ends the header; the raster follows at once.
    if (pos >= bytes.size() || !std::isspace(static_cast<unsigned char>(bytes[pos]))) {
        error = "malformed PGM header";
        return false;
    }
    ++pos;
    if (width < 1 || height < 1) {
        error = "PGM image without pixels";
        return false;
    }
    if (maxval < 1 || maxval > 255) {
        error = "PGM maxval must lie in 1..255 (8-bit grey), got " + std::to_string(maxval);
        return false;
    }
    if (tooLarge(width, height)) {
        error = "image too large: " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (bytes.size() - pos < count) {
        error = "PGM raster cut short: " + std::to_string(bytes.size() - pos) + " of " + std::to_string(count) +
                " bytes";
        return false;
    }
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.pixels.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const unsigned sample = static_cast<unsigned char>(bytes[pos + i]);
        if (sample > maxval) {
            error = "PGM sample above maxval";
            return false;
        }
        picture.pixels[i] = static_cast<uint8_t>((sample * 255 + static_cast<unsigned>(maxval) / 2) /
                                                 static_cast<unsigned>(maxval));
    }
    return true;
}

struct PngInput {
    const std::string* bytes;
    size_t offset;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (input->bytes->size() - input->offset < length) {
        png_error(png, "PNG data cut short");
    }
    std::memcpy(out, input->bytes->data() + input->offset, length);
    input->offset += length;
}

void pngError(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text != nullptr) {
        *text = message != nullptr ? message : "PNG error";
    }
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

enum class PngOutcome { Decoded, Invalid, TooLarge };

// The libpng calls, in a frame that holds nothing with a destructor: a
// longjmp out of libpng skips no C++ object here, and the vectors it fills
// live in the caller's frame.
PngOutcome readPng(png_structp png, png_infop info, PngInput* input, std::vector<uint8_t>* pixels,
                   std::vector<png_bytep>* rows, png_uint_32* width, png_uint_32* height) {
    if (setjmp(png_jmpbuf(png))) {
        return PngOutcome::Invalid;
    }
    png_set_read_fn(png, input, readFromMemory);
    // Refuse huge images before their rows are allocated.
    png_set_user_limits(png, 1000000, 1000000);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    if (tooLarge(*width, *height)) {
        return PngOutcome::TooLarge;
    }
    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (bitDepth == 16) {
        png_set_strip_16(png);
    }
    const bool transparent = png_get_valid(png, info, PNG_INFO_tRNS) != 0 || (colourType & PNG_COLOR_MASK_ALPHA) != 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
        png_set_tRNS_to_alpha(png);
    }
    if (colourType == PNG_COLOR_TYPE_PALETTE || (colourType & PNG_COLOR_MASK_COLOR) != 0) {
        // The PNG standard's default weights.
        png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    }
    if (transparent) {
        png_color_16 white;
        std::memset(&white, 0, sizeof white);
        white.red = white.green = white.blue = white.gray = 255;
        png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_channels(png, info) != 1 || png_get_bit_depth(png, info) != 8) {
        png_error(png, "cannot convert to 8-bit grey");
    }
    pixels->assign(static_cast<size_t>(*width) * *height, 0);
    rows->resize(*height);
    for (png_uint_32 y = 0; y < *height; ++y) {
        (*rows)[y] = pixels->data() + static_cast<size_t>(y) * *width;
    }
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    return PngOutcome::Decoded;
}

bool decodePng(const std::string& bytes, GreyPicture& picture, std::string& error) {
    std::string pngMessage;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &pngMessage, pngError, pngWarning);
    if (png == nullptr) {
        error = "cannot start the PNG decoder";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "cannot start the PNG decoder";
        return false;
    }
    PngInput input{&bytes, 0};
    std::vector<png_bytep> rows;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    const PngOutcome outcome = readPng(png, info, &input, &picture.pixels, &rows, &width, &height);
    png_destroy_read_struct(&png, &info, nullptr);
    switch (outcome) {
    case PngOutcome::Invalid:
        error = "invalid PNG: " + pngMessage;
        return false;
    case PngOutcome::TooLarge:
        error = "image too large: " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    case PngOutcome::Decoded:
        break;
    }
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    return true;
}

}  // namespace

bool decodeGreyPicture(const std::string& bytes, GreyPicture& picture, std::string& error) {
    picture = GreyPicture();
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == '5') {
        return decodePgm(bytes, picture, error);
    }
    static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) {
        const bool ok = decodePng(bytes, picture, error);
        if (!ok) {
            picture = GreyPicture();
        }
        return ok;
    }
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') {
        error = std::string("unsupported PNM variant P") + bytes[1] + " (only binary PGM, P5, is read)";
        return false;
    }
    error = "not a PGM or PNG image";
    return false;
}

bool loadGreyPicture(const std::string& path, GreyPicture& picture, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    // A regular file is read straight into one string: a stream buffer copied
    // out afterwards would hold the file twice while the pixels are decoded.
    // Anything else (a folder, a pipe) goes through the stream as it comes.
    std::string content;
    std::error_code code;
    if (std::filesystem::is_regular_file(path, code)) {
        const std::uintmax_t size = std::filesystem::file_size(path, code);
        if (code || size > content.max_size()) {
            error = "cannot read " + path;
            return false;
        }
        content.resize(static_cast<size_t>(size));
        in.read(content.data(), static_cast<std::streamsize>(size));
        if (static_cast<std::uintmax_t>(in.gcount()) != size) {
            error = "cannot read " + path;
            return false;
        }
    } else {
        std::ostringstream stream;
        stream << in.rdbuf();
        if (in.bad()) {
            error = "cannot read " + path;
            return false;
        }
        content = stream.str();
    }
    return decodeGreyPicture(content, picture, error);
}

}  // namespace bcode_scan
