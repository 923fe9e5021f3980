#include "tools/bcode_scan/GreyImageFile.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <cstdint>

#include "support/InputFile.h"
#include "support/WholeFile.h"

namespace bcode_scan {

namespace {

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

enum class Format { Pgm, Png, Other };

// The format the first bytes name; a file's first eight bytes are enough.
Format formatOf(const std::string& bytes) {
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == '5') return Format::Pgm;
    if (bytes.size() >= sizeof kPngSignature && std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0) {
        return Format::Png;
    }
    return Format::Other;
}

// Why bytes of another format are refused.
std::string otherFormatError(const std::string& bytes) {
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') {
        return std::string("unsupported PNM variant P") + bytes[1] + " (only binary PGM, P5, is read)";
    }
    return "not a PGM or PNG image";
}

std::string largerThanBoundError(Format format) {
    const bool pgm = format == Format::Pgm;
    return support::largerThanText(pgm ? kMaxPgmBytes : kMaxPngBytes) + ", more than a " + (pgm ? "PGM" : "PNG") +
           " image of at most " + std::to_string(kMaxPixels) + " pixels takes";
}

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

// Where libpng's bytes come from: memory first, then, for a file read as
// it is decoded, the rest from the file, up to a budget. Plain data only:
// the reader leaves through png_error's longjmp.
struct PngInput {
    const char* bytes;
    size_t size;
    size_t offset;
    support::InputFile* file;  // null: the bytes in memory are all there is
    size_t budget;             // what the file may still give
    bool overBudget;
    int readError;  // errno of a failed read, else 0
};

void readInput(png_structp png, png_bytep out, png_size_t length) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    const size_t held = std::min(length, input->size - input->offset);
    std::memcpy(out, input->bytes + input->offset, held);
    input->offset += held;
    out += held;
    length -= held;
    while (length > 0) {
        if (input->file == nullptr) png_error(png, "PNG data cut short");
        if (input->budget == 0) {
            input->overBudget = true;
            png_error(png, "PNG file over its bound");
        }
        const ssize_t n = input->file->readSome(out, std::min(length, input->budget));
        if (n < 0) {
            input->readError = errno;
            png_error(png, "read error");
        }
        if (n == 0) png_error(png, "PNG data cut short");
        out += n;
        length -= static_cast<size_t>(n);
        input->budget -= static_cast<size_t>(n);
    }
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
    png_set_read_fn(png, input, readInput);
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

// The picture libpng makes of `input`; false with the decoder's message.
bool decodePng(PngInput& input, GreyPicture& picture, std::string& error) {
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

bool decodePng(const std::string& bytes, GreyPicture& picture, std::string& error) {
    PngInput input{bytes.data(), bytes.size(), 0, nullptr, 0, false, 0};
    return decodePng(input, picture, error);
}

}  // namespace

bool decodeGreyPicture(const std::string& bytes, GreyPicture& picture, std::string& error) {
    picture = GreyPicture();
    switch (formatOf(bytes)) {
        case Format::Pgm: return decodePgm(bytes, picture, error);
        case Format::Png: {
            const bool ok = decodePng(bytes, picture, error);
            if (!ok) {
                picture = GreyPicture();
            }
            return ok;
        }
        case Format::Other: break;
    }
    error = otherFormatError(bytes);
    return false;
}

bool loadGreyPicture(const std::string& path, GreyPicture& picture, std::string& error) {
    picture = GreyPicture();
    support::InputFile file;
    std::string problem;
    if (!file.open(path, problem)) {
        // The caller names the file: the system's reason is all there is to add.
        error = problem;
        return false;
    }
    // The file's size, before anything is read; nothing for a pipe or a device.
    const std::optional<uint64_t> size = file.sizeLeft();
    // The first bytes name the format and so the bound on the rest: a file
    // of neither format (/dev/urandom, say) is refused before more is read.
    std::string bytes;
    if (!file.append(bytes, sizeof kPngSignature, problem)) {
        error = "cannot read " + path + ": " + problem;
        return false;
    }
    const Format format = formatOf(bytes);
    if (format == Format::Other) {
        error = otherFormatError(bytes);
        return false;
    }
    const std::size_t bound = format == Format::Pgm ? kMaxPgmBytes : kMaxPngBytes;
    if (size && *size > bound) {
        error = largerThanBoundError(format);
        return false;
    }
    if (format == Format::Png) {
        // Decoded as it is read: libpng asks for no more than the picture
        // needs, so a stream of junk after the signature ends at its first
        // chunk, and the compressed bytes are never held.
        PngInput input{bytes.data(), bytes.size(), 0, &file, bound - bytes.size(), false, 0};
        if (decodePng(input, picture, error)) return true;
        picture = GreyPicture();
        if (input.overBudget) error = largerThanBoundError(format);
        if (input.readError != 0) error = "cannot read " + path + ": " + std::strerror(input.readError);
        return false;
    }
    if (size) {
        // Read straight into one string of the file's size (and the byte that
        // tells the end): the pixels are decoded while the file is held, and
        // a grown copy would hold it twice.
        bytes.reserve(static_cast<std::size_t>(*size) + 1);
    }
    // One byte past the bound tells a PGM file that is too large, whatever
    // its kind; a regular file that grew since its size was taken included.
    if (!file.append(bytes, bound + 1 - bytes.size(), problem)) {
        error = "cannot read " + path + ": " + problem;
        return false;
    }
    if (bytes.size() > bound) {
        error = largerThanBoundError(format);
        return false;
    }
    return decodeGreyPicture(bytes, picture, error);
}

}  // namespace bcode_scan
