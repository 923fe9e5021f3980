// Sweep of the own round code's reader over harder pictures: smaller modules,
// blur, noise, keystone and odd angles. Prints a table of still-image and
// video decode counts; a decoded text is always the encoded one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "barcode/core/common/BarcodeFormat.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/UnicomBlock.h"
#include "barcode/readers/MultiFormatReader.h"
#include "barcode/testing/BinarizedBitmap.h"
#include "barcode/testing/GreyRaster.h"
#include "barcode/testing/ImageDistortion.h"
#include "barcode/testing/VqEncoder.h"

namespace {

using namespace bcode;
namespace bt = bcode::testing;

struct Condition {
    std::string name;
    double modulePx;
    double degrees;
    // Alters the condition's pictures; the n-th (from 0) takes noise seed n + 1.
    std::function<std::vector<bt::GreyRaster>(const std::vector<bt::GreyRaster>&)> alter;
    // Decodes out of kSymbols expected at least: one below what the pictures
    // (all made from fixed seeds) gave when the sweep was written.
    int minimumStill;
    int minimumVideo;
};

constexpr int kSymbols = 6;

std::string randomText(std::mt19937& random) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .:/-";
    std::uniform_int_distribution<int> length(5, 16);  // fits every version and level
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string text;
    for (int n = length(random); n > 0; --n) text += alphabet[pick(random)];
    return text;
}

// Over 10 s under the sanitizers: 14 conditions (module sizes, angles, blur,
// noise, keystone), their pictures drawn and distorted by Python and each
// one scanned.
TEST(VQCodeReaderE2eTest, HarderPicturesNeverGiveAWrongText) {
    using Pictures = std::vector<bt::GreyRaster>;
    auto none = [](const Pictures& images) { return images; };
    // All of a condition's distortions in one Python process.
    auto noise = [](double sigma) {
        return [sigma](const Pictures& images) {
            std::vector<bt::Distortion> distortions(images.size());
            for (size_t n = 0; n < images.size(); ++n) {
                distortions[n].noiseSigma = sigma;
                distortions[n].seed = static_cast<unsigned>(n + 1);
            }
            return bt::distortAll(images, distortions);
        };
    };
    auto keystone = [](double amount) {
        return [amount](const Pictures& images) {
            std::vector<bt::Distortion> distortions(images.size());
            for (bt::Distortion& d : distortions) {
                d.keystone = amount;
            }
            return bt::distortAll(images, distortions);
        };
    };
    auto blur = [](double sigma) {
        return [sigma](const Pictures& images) {
            Pictures out;
            for (const bt::GreyRaster& image : images) {
                out.push_back(bt::gaussianBlurred(image, sigma));
            }
            return out;
        };
    };
    const std::vector<Condition> conditions = {
        {"8 px plain", 8.0, 0.0, none, kSymbols, kSymbols},
        {"6 px at 30 deg", 6.0, 30.0, none, kSymbols, kSymbols},
        {"5 px", 5.0, 0.0, none, 5, 5},
        {"5 px at 45 deg", 5.0, 45.0, none, 5, 5},
        {"4 px", 4.0, 0.0, none, 4, 5},
        {"4 px at 20 deg", 4.0, 20.0, none, 5, 4},
        {"3 px", 3.0, 0.0, none, 5, 5},
        {"2.5 px", 2.5, 0.0, none, 5, 0},
        {"6 px blur 1", 6.0, 0.0, blur(1.0), 4, 5},
        {"6 px blur 2", 6.0, 10.0, blur(2.0), 0, 0},
        {"6 px noise 20", 6.0, 0.0, noise(20.0), 5, 5},
        {"6 px noise 50", 6.0, 15.0, noise(50.0), 5, 0},
        {"8 px keystone 10%", 8.0, 0.0, keystone(0.10), 4, 5},
        {"8 px keystone 20%", 8.0, 0.0, keystone(0.20), 5, 0},
    };
    // Every picture is drawn first, by one run of the encoder.
    std::mt19937 random(20241214);
    std::vector<std::string> texts;
    std::vector<bt::VqDrawing> drawings;
    for (const Condition& condition : conditions) {
        for (int n = 0; n < kSymbols; ++n) {
            texts.push_back(randomText(random));
            const int version = n % 4;
            const char* level = "LMQH" + (n % 4);
            drawings.push_back({{"--version", std::to_string(version), "--level", std::string(1, *level), "--mask",
                                 std::to_string((n * 7) % 32), "--segment", "byte:" + texts.back()},
                                condition.modulePx,
                                false,
                                condition.degrees});
        }
    }
    std::string error;
    const std::vector<bt::GreyRaster> images = bt::vqDrawAll(drawings, &error);
    ASSERT_EQ(images.size(), drawings.size()) << error;
    std::printf("%-20s %6s %6s\n", "condition", "still", "video");
    size_t first = 0;
    for (const Condition& condition : conditions) {
        int decoded[2] = {0, 0};
        const auto from = images.begin() + static_cast<std::ptrdiff_t>(first);
        const Pictures pictures = condition.alter(Pictures(from, from + kSymbols));
        for (int n = 0; n < kSymbols; ++n) {
            const std::string& text = texts[first + static_cast<size_t>(n)];
            const bt::GreyRaster& picture = pictures[static_cast<size_t>(n)];
            for (int video = 0; video < 2; ++video) {
                Ref<BinaryBitmap> bitmap = bt::binarizedBitmap(picture, 0);
                bitmap->setUnicomBlock(Ref<UnicomBlock>(new UnicomBlock(picture.height, picture.width)));
                ReaderHints hints;
                hints.setFlags(1u << static_cast<int>(BarcodeFormat::VQ_CODE));
                hints.setVideoMode(video == 1);
                MultiFormatReader reader;
                Ref<Result> result = reader.decode(bitmap, hints, nullptr);
                if (result) {
                    EXPECT_EQ(result->getText()->getText(), text) << condition.name << (video ? " video" : " still");
                    decoded[video] += result->getText()->getText() == text ? 1 : 0;
                }
            }
        }
        std::printf("%-20s %3d/%d %3d/%d\n", condition.name.c_str(), decoded[0], kSymbols, decoded[1], kSymbols);
        EXPECT_GE(decoded[0], condition.minimumStill) << condition.name;
        EXPECT_GE(decoded[1], condition.minimumVideo) << condition.name;
        first += kSymbols;
    }
}

}  // namespace
