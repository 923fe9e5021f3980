/*
 * Lists ImageMagick argument sets for pictures without symbols and runs convert on one of them.
 * The fixed groups give 10 noise, 6 label, 4 caption and 12 built-in pictures, 32 in total, and
 * plasma pictures fill the list up to 50. Random pictures carry explicit seeds, so a set names the
 * same settings on each call.
 */
#include "barcode/testing/SymbolFreePictures.h"

namespace bcode {
namespace testing {

std::vector<std::vector<std::string>> symbolFreePictureArguments() {
    std::vector<std::vector<std::string>> pictures;
    const char* sizes[] = {"320x240", "640x480", "200x150", "480x360", "96x64"};
    int n = 0;
    for (const char* strength : {"0.2", "0.5", "1", "2", "4"}) {
        for (const char* kind : {"Random", "Gaussian"}) {
            // The counter n picks both size and seed: the ten pictures use seeds 100 to 109 and go
            // through the five sizes twice.
            pictures.push_back({"-size", sizes[n % 5], "xc:gray50", "-seed", std::to_string(100 + n), "-attenuate",
                                strength, "+noise", kind});
            ++n;
        }
    }
    for (const char* points : {"10", "16", "24", "36", "54", "80"}) {
        pictures.push_back({"-background", "white", "-fill", "black", "-font", "DejaVu-Sans", "-pointsize", points,
                            "label:Scan 0123 Lorem ipsum |||| ||| IIII"});
    }
    for (const char* size : {"320x240", "640x480", "200x300", "480x200"}) {
        pictures.push_back({"-background", "white", "-fill", "black", "-font", "DejaVu-Sans", "-size", size,
                            "caption:The quick brown fox jumps over the lazy dog 1234567890 ||| ### === "
                            "PDF417 QR DataMatrix Code 128 EAN 13 sample text without any barcode at all."});
    }
    for (const char* builtin : {"rose:", "logo:", "wizard:", "granite:"}) {
        // In ImageMagick geometry, ">" shrinks only larger pictures and "!" ignores the aspect
        // ratio. No shell is involved, so neither needs quoting.
        for (const char* resize : {"640x480>", "300x300", "120x90!"}) {
            pictures.push_back({builtin, "-resize", resize});
        }
    }
    for (int seed = 1; pictures.size() < 50; ++seed) {
        pictures.push_back({"-seed", std::to_string(seed), "-size", seed % 2 ? "640x480" : "256x256", "plasma:"});
    }
    return pictures;
}

ToolRun makeSymbolFreePicture(const std::vector<std::string>& arguments, const std::string& path) {
    std::vector<std::string> argv = {"convert"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These options follow the picture's own, so they act on the finished picture.
    for (const char* tail : {"-resize", "640x480>", "-colorspace", "Gray", "-depth", "8"}) {
        argv.push_back(tail);
    }
    // The prefix sets the format whatever extension the path has.
    argv.push_back("pgm:" + path);
    return runTool(argv);
}

}  // namespace testing
}  // namespace bcode
