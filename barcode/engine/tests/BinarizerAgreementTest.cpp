// Every binarizer kind of the engine's cycle, on grey pictures of symbols
// drawn by qrencode, under uneven lighting and noise: wherever a module has a
// module of the other colour next to it, the black matrix (the majority of the
// module's inner pixels) must match qrencode's module, quiet zone included.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/engine/BinarizerManager.h"
#include "barcode/engine/OvrinSource.h"
#include "barcode/testing/GreyRaster.h"
#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/SymbolRaster.h"

namespace {

using bcode::ErrorHandler;
using bcode::Ref;
using bcode::testing::GreyRaster;
using bcode::testing::ModuleMatrix;

struct Lighting {
    const char* name;
    double left, right, bottom;  // gradient factors
    double noise;                // standard deviation
};

// Dark modules of the symbol; the quiet zone and anything outside is light.
bool darkAt(const ModuleMatrix& grid, int margin, int mx, int my) {
    const int gx = mx - margin;
    const int gy = my - margin;
    return gx >= 0 && gy >= 0 && gx < grid.size && gy < grid.size && grid.dark(gx, gy);
}

// Whether one of the 8 modules around (mx, my) has the other colour: the
// places where a local threshold has contrast to work with.
bool nearContrast(const ModuleMatrix& grid, int margin, int mx, int my) {
    const bool dark = darkAt(grid, margin, mx, my);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (darkAt(grid, margin, mx + dx, my + dy) != dark) {
                return true;
            }
        }
    }
    return false;
}

struct Agreement {
    int contrastModules = 0;
    int contrastWrong = 0;
    int flatModules = 0;
    int flatWrong = 0;
};

// Compares the majority of each module's inner pixels with the module.
Agreement compare(const bcode::BitMatrix& matrix, const ModuleMatrix& grid, int scale, int margin) {
    Agreement result;
    const int modules = grid.size + 2 * margin;
    for (int my = 0; my < modules; ++my) {
        for (int mx = 0; mx < modules; ++mx) {
            int black = 0;
            int total = 0;
            for (int y = my * scale + 1; y < (my + 1) * scale - 1; ++y) {
                for (int x = mx * scale + 1; x < (mx + 1) * scale - 1; ++x) {
                    black += matrix.get(x, y);
                    ++total;
                }
            }
            const bool wrong = (2 * black > total) != darkAt(grid, margin, mx, my);
            if (nearContrast(grid, margin, mx, my)) {
                ++result.contrastModules;
                result.contrastWrong += wrong;
            } else {
                ++result.flatModules;
                result.flatWrong += wrong;
            }
        }
    }
    return result;
}

TEST(OvrinBinarizerAgreement, ModulesMatchTheReferenceEncoder) {
    struct Symbol {
        std::string text;
        const char* level;
        int version;
        int scale;
    };
    const Symbol symbols[] = {
        {"HELLO", "M", 2, 7},
        {"https://example.invalid/a/rather/long/path?with=query&and=more", "Q", 6, 5},
        {std::string(120, 'x') + "0123456789", "H", 11, 4},
    };
    const Lighting lightings[] = {
        {"even", 1.0, 1.0, 1.0, 0.0},
        {"gradient", 1.0, 0.5, 0.8, 0.0},
        {"noise", 1.0, 1.0, 1.0, 14.0},
        {"gradient and noise", 0.6, 1.0, 0.75, 10.0},
    };
    const int margin = 4;
    for (const Symbol& symbol : symbols) {
        std::string error;
        const auto made = bcode::testing::qrencodeModules(
            symbol.text, {"-l", symbol.level, "-v", std::to_string(symbol.version)}, &error);
        ASSERT_TRUE(made) << error;
        const ModuleMatrix& grid = *made;
        ASSERT_EQ(grid.size, 17 + 4 * symbol.version);
        for (const Lighting& lighting : lightings) {
            GreyRaster image = bcode::testing::renderModules(grid, symbol.scale, margin, 30, 230);
            bcode::testing::applyGradient(image, lighting.left, lighting.right, lighting.bottom);
            if (lighting.noise > 0) {
                bcode::testing::addNoise(image, lighting.noise, 1234u + static_cast<unsigned>(symbol.version));
            }
            BinarizerManager manager;
            for (int kind = 0; kind < 3; ++kind, manager.Next()) {
                SCOPED_TRACE(testing::Message() << "version " << symbol.version << ", " << lighting.name
                                                << ", kind " << manager.CurrentIndex());
                ErrorHandler err;
                Ref<OvrinSource> source =
                    OvrinSource::create(image.pixels.data(), image.width, image.height, 1, 1, err);
                Ref<bcode::BitMatrix> matrix = manager.CreateBinarizer(source)->getBlackMatrix(err);
                ASSERT_FALSE(matrix.empty()) << err.getErrorMessage();
                const Agreement agreement = compare(*matrix, grid, symbol.scale, margin);
                EXPECT_EQ(agreement.contrastWrong, 0) << "of " << agreement.contrastModules;
                // Far from any edge the window binarizers compare a pixel with
                // the mean of a flat area, so noise or a slope speckles it by
                // design (no margin, or a margin of 3 grey levels). The hybrid
                // one keeps flat areas white; on even light all of them do.
                if (manager.CurrentIndex() == BinarizerManager::HYBRID) {
                    EXPECT_LE(agreement.flatWrong * 100, agreement.flatModules) << "of " << agreement.flatModules;
                }
                if (lighting.noise == 0 && lighting.left == lighting.right) {
                    EXPECT_EQ(agreement.flatWrong, 0) << "of " << agreement.flatModules;
                }
            }
        }
    }
}

}  // namespace
