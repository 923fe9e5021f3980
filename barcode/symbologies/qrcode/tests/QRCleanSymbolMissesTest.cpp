// Clean symbols the reader misses because of its own finder rules, not because
// of a fault: each is pinned down here with the rule that drops it, and each
// reads once mirrored, which shows the symbol itself is sound.
//
//  - The row scan moves its window six runs on after confirming a pattern. A
//    finder-like pattern in the data that ends in the top-right finder's outer
//    ring is confirmed first, and the window then passes over the real finder
//    on those rows: the real top-right finder is seen on fewer rows (lower
//    count) than the false one.
//  - A triple whose shortest side is 21 largest module sizes or less fails the
//    triangle test, so versions 1 and 2 are found only by the count
//    pre-selection, which then takes the false pattern.
//  - A candidate seen on a single row is filtered out (least count 2).
//  - Long candidate lists are clustered by module size and the clusters tried
//    largest size first; the result list stops after 12 triples, before the
//    cluster of the real finders, whose modules are the smallest in the image.
//  - A pattern that ends at the right border sets the row step to its module
//    size, so symbols without a quiet zone see their top finders on few rows.
//  - The fast-window binarizer thresholds each 6 x 6 block at its own mean on
//    images up to 92 pixels: a block inside a finder's centre stone is uniform
//    and turns light.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/HybridBinarizer.h"
#include "barcode/symbologies/qrcode/detector/FinderPatternLocator.h"
#include "barcode/testing/MemoryLuminanceSource.h"
#include "barcode/testing/QrScan.h"
#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/SymbolRaster.h"

using namespace bcode;
using namespace bcode::qrcode;
using namespace bcode::testing;

namespace {

std::string fromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

ReaderHints stillImageHints() {
    ReaderHints hints = ReaderHints::DEFAULT_HINT;
    hints.setThorough(true);
    hints.setCheckFlag(true);
    return hints;
}

std::string read(const GreyRaster& image, int binarizerKind = 0) {
    Ref<Result> r = scanQr(image, binarizerKind, stillImageHints());
    return r ? r->getText()->getText() : std::string("<none>");
}

enum class Rule { ShortSide, SingleRow, ResultCap };

// Where the selection loses the real finders of a symbol drawn at `scale`
// pixels per module with `margin` light modules around it.
void expectLostBy(Rule rule, const GreyRaster& image, int size, int scale, int margin, const std::string& name) {
    Ref<LuminanceSource> source(new MemoryLuminanceSource(image.width, image.height, image.pixels));
    Ref<BinaryBitmap> bitmap(new BinaryBitmap(Ref<Binarizer>(new HybridBinarizer(source))));
    ErrorHandler err;
    Ref<BitMatrix> black = bitmap->getBlackMatrix(err);
    FinderPatternLocator locator(black, Ref<UnicomBlock>(), Ref<Counted>());
    const std::vector<Ref<FinderPatternInfo>> triples = locator.locate(stillImageHints(), err);

    const float near = (margin + 3.5f) * scale, far = (margin + size - 3.5f) * scale;
    const float corners[3][2] = {{near, near}, {far, near}, {near, far}};  // top-left, top-right, bottom-left
    Ref<FinderPattern> real[3];
    int bestFalseCount = 0;
    for (const Ref<FinderPattern>& c : locator.getCenters()) {
        bool isReal = false;
        for (int k = 0; k < 3; ++k) {
            if (std::fabs(c->getX() - corners[k][0]) <= scale && std::fabs(c->getY() - corners[k][1]) <= scale) {
                real[k] = c;
                isReal = true;
            }
        }
        if (!isReal) bestFalseCount = std::max(bestFalseCount, c->getCount());
    }
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(real[k]) << name << ": finder " << k << " not seen";
    for (const Ref<FinderPatternInfo>& t : triples) {
        EXPECT_FALSE(std::fabs(t->getTopRight()->getX() - far) <= scale && std::fabs(t->getTopLeft()->getX() - near) <=
                     scale && std::fabs(t->getBottomLeft()->getY() - far) <= scale)
            << name << ": the real triple was chosen";
    }
    float longest = 0;
    switch (rule) {
        case Rule::ShortSide:
            EXPECT_LT(real[1]->getCount(), bestFalseCount) << name;
            EXPECT_FALSE(locator.checkTriangle(real[0], real[1], real[2], longest)) << name;
            break;
        case Rule::SingleRow:
            EXPECT_EQ(real[1]->getCount(), 1) << name;
            EXPECT_LT(real[1]->getCount(), bestFalseCount) << name;
            break;
        case Rule::ResultCap:
            EXPECT_TRUE(locator.isPlausibleTriple(real[0], real[1], real[2])) << name;
            EXPECT_EQ(triples.size(), 13u) << name << ": stopped once past 12 results";
            break;
    }
}

TEST(QRCleanSymbolMisses, QrencodeSymbolsLostByTheFinderRules) {
    const struct {
        const char* name;
        std::string payload;
        std::vector<std::string> options;
        int scale;
        Rule rule;
    } cases[] = {
        {"version 1, alphanumeric L", "JZCKN1WJ$+YTK92R+DY: 2N:", {"-l", "L"}, 4, Rule::ShortSide},
        {"version 1, alphanumeric Q", "Y0*12V+H ", {"-l", "Q"}, 5, Rule::ShortSide},
        {"version 2, bytes Q", fromHex("3e6e6f2a323569627c3e7657323224357472"), {"-8", "-l", "Q"}, 5, Rule::ShortSide},
        {"version 11, numeric H", "5471795343032511948225162628065646489608213434504628319062918845455992704447200876473363056527556617117321929096918461544247747667873954053555308056965692664146315893570707880660457709789131136802629509310378882727699721325975495268293200596568433758919592092191794980520398480590342862813420154299", {"-l", "H"}, 3, Rule::SingleRow},
        {"version 20, bytes H", fromHex("32393c4a446c2276534c5465412a56576b5a36226e2a674f23416e7967417b337a5a7163226c6d60657d484a2e744a31714220487d2577783e2e6b2f74544b3f42613c6b7c4a7a2122397b342d3b5039484c763125227c307653734c3452704462502b2133457e72607a5155286941725839727262726d49562c3b577878334d6e2a403f5178663665322d526428715f7248657b542c2f592568262d43567d445e3139482e70633338474f3f5169704d373838323d6773423f646f2e792c3550752d662a4e2e55352e397e553b264755463c38584d5034444d5c7e2d6f5f7530272c22402b6b63797c735c387e227d48614c35277e705d53712727562866356066742c7e505647747c412355444c462b742b40794e505f7a275d25393751212c603e3459522c6e5044722f293526532a63395b6a2d7b584d34362f66713e453e294e772b3d603075474e667338242d58397e3036382b325753535d313b6b7d"), {"-8", "-l", "H"}, 4, Rule::ResultCap},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto modules = qrencodeModules(c.payload, c.options, &error);
        ASSERT_TRUE(modules) << c.name << ": " << error;
        const GreyRaster image = renderModules(*modules, c.scale, 4);
        EXPECT_EQ(read(image), "<none>") << c.name;
        EXPECT_EQ(read(transposed(image)), c.payload) << c.name << " mirrored";
        expectLostBy(c.rule, image, modules->size, c.scale, 4, c.name);
    }
}

// Without a quiet zone the top finders end at the right border: for masks 0,
// 2 and 7 data patterns then outcount them; with a quiet zone all read.
TEST(QRCleanSymbolMisses, ZintSymbolsWithoutQuietZone) {
    for (int mask = 0; mask < 8; ++mask) {
        std::string error;
        const auto modules = zintQrModulesWith("HELLO WORLD TEST 1234567", {"--mask=" + std::to_string(mask)}, &error);
        ASSERT_TRUE(modules) << error;
        const bool missed = mask == 0 || mask == 2 || mask == 7;
        EXPECT_EQ(read(renderModules(*modules, 8, 0)), missed ? "<none>" : "HELLO WORLD TEST 1234567") << mask;
        EXPECT_EQ(read(renderModules(*modules, 8, 4)), "HELLO WORLD TEST 1234567") << mask;
        if (missed) expectLostBy(Rule::ShortSide, renderModules(*modules, 8, 0), modules->size, 8, 0, "mask");
    }
}

TEST(QRCleanSymbolMisses, FastWindowOnImagesUpTo92Pixels) {
    const auto modules = qrencodeModules("hello", {});
    ASSERT_TRUE(modules);
    EXPECT_EQ(read(renderModules(*modules, 3, 4), 1), "<none>");  // 87 pixels: windows of one block
    EXPECT_EQ(read(renderModules(*modules, 3, 4), 0), "hello");
    EXPECT_EQ(read(renderModules(*modules, 4, 4), 1), "hello");  // 116 pixels: windows of 18
}

}  // namespace
