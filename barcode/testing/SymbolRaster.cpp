/*
 * Turns module matrices into grey rasters, derives variants of them and converts rasters to and
 * from binary PGM. Pixels are stored row by row without padding, which lets the writer append the
 * buffer as it is and the reader copy it back by index. The variants return new rasters and leave
 * their input alone. The reader throws std::runtime_error for a header or size it does not accept.
 */
#include "barcode/testing/SymbolRaster.h"

#include <cctype>
#include <stdexcept>

#include "barcode/testing/TempDir.h"

namespace bcode {
namespace testing {

GreyRaster renderModules(const ModuleMatrix& modules, int scale, int margin, uint8_t dark, uint8_t light) {
    // The margin counts on both sides: 21 modules with margin 4 and scale 4 give (21 + 8) * 4 =
    // 116 pixels.
    const int side = (modules.size + 2 * margin) * scale;
    GreyRaster image = uniformRaster(side, side, light);
    for (int y = 0; y < modules.size; ++y) {
        for (int x = 0; x < modules.size; ++x) {
            if (!modules.dark(x, y)) {
                continue;
            }
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx) {
                    // Just the dark modules are painted, over a raster already filled with light.
                    // At margin 4 and scale 4, module (0, 0) covers pixels 16 to 19 both ways.
                    image.pixels[static_cast<size_t>((y + margin) * scale + dy) * side + (x + margin) * scale + dx] = dark;
                }
            }
        }
    }
    return image;
}

GreyRaster inverted(const GreyRaster& image) {
    GreyRaster out = image;
    for (uint8_t& p : out.pixels) {
        p = static_cast<uint8_t>(255 - p);
    }
    return out;
}

GreyRaster transposed(const GreyRaster& image) {
    GreyRaster out = uniformRaster(image.height, image.width, 0);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Source column x becomes row x of the output, whose width is the source's height.
            // Using the source's width here would break pictures that are not square.
            out.pixels[static_cast<size_t>(x) * out.width + y] = image.at(x, y);
        }
    }
    return out;
}

std::string encodePgm(const GreyRaster& image) {
    std::string bytes = "P5\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    bytes.append(reinterpret_cast<const char*>(image.pixels.data()), image.pixels.size());
    return bytes;
}

void writePgm(const std::string& path, const GreyRaster& image) { writeFileBytes(path, encodePgm(image)); }

GreyRaster readPgm(const std::string& path) {
    const std::string bytes = readFileBytes(path);
    size_t pos = 0;
    auto skipSpaceAndComments = [&]() {
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            } else if (std::isspace(static_cast<unsigned char>(bytes[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
    };
    auto number = [&]() {
        skipSpaceAndComments();
        long value = 0;
        bool any = false;
        // The limit on value ends the loop after seven significant digits at most, so the number
        // stays below 10000000 and fits an int.
        while (pos < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[pos])) && value < 1000000) {
            value = value * 10 + (bytes[pos] - '0');
            ++pos;
            any = true;
        }
        if (!any) throw std::runtime_error("bad PGM header in " + path);
        return static_cast<int>(value);
    };
    if (bytes.compare(0, 2, "P5") != 0) throw std::runtime_error("not a binary PGM: " + path);
    pos = 2;
    const int width = number();
    const int height = number();
    const int maxval = number();
    // Skips exactly one byte. Calling skipSpaceAndComments here could swallow pixels whose values
    // equal a whitespace character or '#', such as 32 or 35.
    ++pos;  // the single whitespace byte before the raster
    // The length test comes before the copy loop, which reads width * height bytes from pos. Extra
    // bytes after the raster are ignored.
    if (maxval != 255 || bytes.size() < pos + static_cast<size_t>(width) * height) {
        throw std::runtime_error("unsupported PGM: " + path);
    }
    GreyRaster image = uniformRaster(width, height, 0);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = static_cast<uint8_t>(bytes[pos + i]);
    }
    return image;
}

}  // namespace testing
}  // namespace bcode
