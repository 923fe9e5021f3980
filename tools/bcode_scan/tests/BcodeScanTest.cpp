#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "barcode/testing/QrSymbolLayout.h"
#include "barcode/core/common/IniFile.h"
#include "barcode/testing/VqEncoder.h"
#include "tools/bcode_scan/GreyImageFile.h"
#include "tools/bcode_scan/tests/ScanDriver.h"

using namespace bcode::testing;
using scan_test::expectedLine;
using scan_test::scan;

namespace {

ModuleMatrix qrencode(const std::string& payload, const std::vector<std::string>& options) {
    std::string error;
    auto symbol = qrencodeModules(payload, options, &error);
    if (!symbol) ADD_FAILURE() << "qrencode: " << error;
    return symbol ? *symbol : ModuleMatrix();
}

TEST(BcodeScan, ArgumentsAndUnreadableInput) {
    TempDir dir;
    const std::string good = dir.file("good.pgm");
    writePgm(good, renderModules(qrencode("args", {"-8"}), 4, 4));
    EXPECT_EQ(scan(good).status, 0);

    struct Case {
        std::vector<std::string> args;
        const char* why;
    };
    const Case cases[] = {
        {{}, "no file"},
        {{"--bin=3", good}, "kind out of range"},
        {{"--bin=x", good}, "kind not a number"},
        {{"--bin=", good}, "kind empty"},
        {{"--bin=01", good}, "kind with extra digits"},
        {{"--loud", good}, "unknown option"},
        {{good, good}, "two files"},
        {{dir.file("missing.pgm")}, "missing file"},
        {{dir.path()}, "a folder"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {scan_test::driverPath()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ToolRun run = runTool(argv);
        EXPECT_EQ(run.status, 2) << c.why;
        EXPECT_TRUE(run.out.empty()) << c.why;
        EXPECT_FALSE(run.err.empty()) << c.why;
    }
    // "--" ends the options: a file named like an option is read.
    const std::string dashed = dir.file("--bin=1");
    writePgm(dashed, renderModules(qrencode("dashes", {"-8"}), 4, 4));
    EXPECT_EQ(runTool({scan_test::driverPath(), "--bin=2", "--", dashed}).out, expectedLine("dashes"));
}

// --each gives every picture what a run of its own gives: the same lines
// on both outputs and the same status, whatever the pictures before it did
// (decoded, found nothing, could not be read); plain and engine scans alike.
TEST(BcodeScan, EachPictureAsARunOfItsOwn) {
    TempDir dir;
    writePgm(dir.file("a.pgm"), renderModules(qrencode("first of several", {"-8"}), 4, 4));
    writePgm(dir.file("blank.pgm"), uniformRaster(64, 48, 255));
    writeFileBytes(dir.file("broken.pgm"), "P5 10 10 255\n");
    writePgm(dir.file("b.pgm"), renderModules(qrencode("second \xC3\xA9", {"-8", "-l", "H"}), 3, 4));
    const std::vector<std::string> files = {dir.file("a.pgm"),      dir.file("blank.pgm"), dir.file("missing.pgm"),
                                            dir.file("broken.pgm"), dir.file("b.pgm"),     dir.file("a.pgm")};
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--bin=2", "--hints=0x1000"},
          std::vector<std::string>{"--engine", "--classes=2"}}) {
        const std::vector<ToolRun> runs = scan_test::scanEach(options, files);
        ASSERT_EQ(runs.size(), files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            std::vector<std::string> argv = {scan_test::driverPath()};
            argv.insert(argv.end(), options.begin(), options.end());
            argv.push_back(files[i]);
            const ToolRun alone = runTool(argv);
            SCOPED_TRACE(files[i] + (options.empty() ? "" : " " + options.front()));
            EXPECT_EQ(runs[i].status, alone.status);
            EXPECT_EQ(runs[i].out, alone.out);
            EXPECT_EQ(runs[i].err, alone.err);
        }
        EXPECT_EQ(runs[0].status, 0);
        EXPECT_EQ(runs[1].status, 1);
        EXPECT_EQ(runs[2].status, 2);
        EXPECT_EQ(runs[3].status, 2);
        EXPECT_EQ(runs[4].status, 0);
    }
    // Bad arguments stop it before any picture; no file is an error too.
    EXPECT_EQ(runTool({scan_test::driverPath(), "--each", "--bin=7", files[0]}).status, 2);
    EXPECT_EQ(runTool({scan_test::driverPath(), "--each"}).status, 2);
    EXPECT_TRUE(runTool({scan_test::driverPath(), "--each"}).out.empty());
}

TEST(BcodeScan, MalformedImagesAreRefused) {
    TempDir dir;
    const std::string header = "P5\n4 4\n255\n";
    struct Case {
        std::string bytes;
        const char* why;
    };
    const Case cases[] = {
        {"", "empty file"},
        {"hello world", "not an image"},
        {"P2\n2 2\n255\n0 0 0 0\n", "ASCII PGM"},
        {"P6\n1 1\n255\n\x01\x02\x03", "PPM"},
        {header + std::string(15, '\x80'), "raster cut short"},
        {"P5\n4 4\n256\n" + std::string(32, '\0'), "16-bit samples"},
        {"P5\n4 4\n0\n" + std::string(16, '\0'), "maxval 0"},
        {"P5\n0 4\n255\n", "no columns"},
        {"P5\n-4 4\n255\n" + std::string(16, '\0'), "negative width"},
        {"P5\n4 4\n15\n" + std::string(16, '\x10'), "sample above maxval"},
        {"P5\n100000 100000\n255\n\x01", "far too large, refused before allocating"},
        {"P5\n99999999999999999999 1\n255\n\x01", "width overflows"},
        {"P54 4 255 " + std::string(16, '\0'), "header without separator"},
        {"P5\n4 4\n255", "header cut short"},
        {std::string("\x89PNG\r\n\x1A\n", 8), "PNG signature only"},
        {std::string("\x89PNG\r\n\x1A\n", 8) + std::string(40, 'x'), "PNG garbage"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("bad.img");
        writeFileBytes(path, c.bytes);
        const ToolRun run = scan(path);
        EXPECT_EQ(run.status, 2) << c.why;
        EXPECT_TRUE(run.out.empty()) << c.why;
    }
    // A PNG cut short after valid chunks.
    const std::string png = dir.file("q.png");
    ASSERT_EQ(runTool({"qrencode", "-o", png, "truncated"}).status, 0);
    const std::string bytes = readFileBytes(png);
    writeFileBytes(dir.file("cut.png"), bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(scan(dir.file("cut.png")).status, 2);
}

// The driver reading `/dev/stdin` from a pipe that `producer` (shell
// words) fills; standard output is "status N" and, on the next line, how
// many bytes the driver left in the pipe unread.
ToolRun scanPipe(const std::string& producer) {
    return runTool(
        {"/bin/sh", "-c", producer + " | { \"$0\" /dev/stdin; echo \"status $?\"; wc -c; }", scan_test::driverPath()});
}

// A file that cannot be opened, or a folder, says why; a pipe or a device is
// read only as far as its format allows: bytes of neither format end the
// read at their first eight, a PGM stream is refused one byte past its bound
// and taken up to it, and a regular PNG larger than its bound is refused
// before it is read.
TEST(BcodeScan, FilesOfEveryKindAreReadWithinTheirFormatsBounds) {
    TempDir dir;
    const std::string missing = dir.file("missing.pgm");
    const ToolRun absent = scan(missing);
    EXPECT_EQ(absent.status, 2);
    EXPECT_EQ(absent.err, "bcode_scan: " + missing + ": No such file or directory\n");
    const ToolRun folder = scan(dir.path());
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(folder.err, "bcode_scan: " + dir.path() + ": Is a directory\n");

    // A real picture through a pipe: the bytes that named its format are
    // part of what is decoded.
    ASSERT_EQ(runTool({"qrencode", "-o", dir.file("q.png"), "piped"}).status, 0);
    const ToolRun piped = scanPipe("cat '" + dir.file("q.png") + "'");
    EXPECT_EQ(piped.out, expectedLine("piped") + "status 0\n0\n");

    const std::string onePixel = "printf 'P5\\n1 1\\n255\\n\\200'";
    const size_t header = 12;  // what onePixel writes
    struct Case {
        std::string producer;
        const char* status;   // "status N"
        size_t left;          // bytes the driver left in the pipe
        std::string message;  // in its standard error
    };
    const Case cases[] = {
        {"head -c 20000000 /dev/zero", "status 2", 20000000 - 8, "not a PGM or PNG image"},
        // A PNG is decoded as it is read: the first chunk's header ends junk.
        {"{ printf '\\211PNG\\r\\n\\032\\n'; head -c 20000000 /dev/zero; }", "status 2", 20000000 - 8,
         "invalid PNG: [00][00][00][00]: invalid chunk type"},
        {"{ " + onePixel + "; head -c " + std::to_string(bcode_scan::kMaxPgmBytes - header) + " /dev/zero; }",
         "status 1", 0, "no symbol found"},
        {"{ " + onePixel + "; head -c " + std::to_string(bcode_scan::kMaxPgmBytes - header + 100) + " /dev/zero; }",
         "status 2", 99, "larger than " + std::to_string(bcode_scan::kMaxPgmBytes) + " bytes, more than a PGM image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.producer);
        const ToolRun run = scanPipe(c.producer);
        EXPECT_EQ(run.out, std::string(c.status) + "\n" + std::to_string(c.left) + "\n");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }

    // A sparse file: no disk and, refused by its size, no memory.
    const std::string png = dir.file("huge.png");
    writeFileBytes(png, std::string("\x89PNG\r\n\x1A\n", 8));
    ASSERT_EQ(runTool({"truncate", "-s", std::to_string(bcode_scan::kMaxPngBytes + 1), png}).status, 0);
    const ToolRun huge = scan(png);
    EXPECT_EQ(huge.status, 2);
    EXPECT_EQ(huge.err, "bcode_scan: " + png + ": larger than " + std::to_string(bcode_scan::kMaxPngBytes) +
                            " bytes, more than a PNG image of at most " + std::to_string(bcode_scan::kMaxPixels) +
                            " pixels takes\n");
}

// The tunables file in the working folder is read within its bound whatever
// its kind: a stream of zeros as "./global.ini" is refused after the bound
// (most of it left unread) with a word on why, and the scan goes on with the
// defaults, as without the file; a folder in its place is said to be one.
TEST(BcodeScan, TheTunablesFileIsReadWithinItsBound) {
    TempDir dir;
    writePgm(dir.file("q.pgm"), renderModules(qrencode("tuned", {"-8"}), 4, 4));
    const std::string expected = expectedLine("tuned");
    ASSERT_EQ(runTool({"ln", "-s", "/dev/stdin", dir.file("global.ini")}).status, 0);
    constexpr size_t kSent = 20 * 1000 * 1000;
    for (const char* mode : {"--bin=0", "--engine"}) {
        SCOPED_TRACE(mode);
        const ToolRun run = runTool({"/bin/sh", "-c",
                                     "cd \"$(dirname \"$2\")\" && head -c " + std::to_string(kSent) +
                                         " /dev/zero | { \"$0\" \"$1\" \"$2\"; echo \"status $?\"; wc -c; }",
                                     scan_test::driverPath(), mode, dir.file("q.pgm")});
        ASSERT_EQ(run.out.substr(0, expected.size() + 9), expected + "status 0\n") << run.describe();
        // Each reader of the file takes at most one bound and a byte.
        EXPECT_GT(std::stoul(run.out.substr(expected.size() + 9)), kSent / 2) << run.out;
        EXPECT_NE(run.err.find("./global.ini: larger than " + std::to_string(bcode::kMaxIniBytes) +
                               " bytes; its settings are not used"),
                  std::string::npos)
            << run.err;
    }
    ASSERT_EQ(runTool({"rm", dir.file("global.ini")}).status, 0);
    ASSERT_EQ(runTool({"mkdir", dir.file("global.ini")}).status, 0);
    const ToolRun folder = runTool({"/bin/sh", "-c", "cd \"$(dirname \"$1\")\" && exec \"$0\" \"$1\"",
                                    scan_test::driverPath(), dir.file("q.pgm")});
    EXPECT_EQ(folder.out, expected);
    EXPECT_NE(folder.err.find("./global.ini: Is a directory; its settings are not used"), std::string::npos)
        << folder.err;
}

// Results that cannot be written are no success, in each way of scanning.
TEST(BcodeScan, ResultsThatCannotBeWrittenEndWithTheirOwnStatus) {
    TempDir dir;
    writePgm(dir.file("q.pgm"), renderModules(qrencode("written", {"-8"}), 4, 4));
    for (const char* mode : {"--bin=0", "--engine", "--each"}) {
        SCOPED_TRACE(mode);
        const ToolRun run = runTool({"/bin/sh", "-c", "exec \"$0\" \"$1\" \"$2\" > /dev/full", scan_test::driverPath(),
                                     mode, dir.file("q.pgm")});
        EXPECT_EQ(run.status, 3);
        EXPECT_NE(run.err.find("bcode_scan: cannot write the results: No space left on device\n"), std::string::npos)
            << run.err;
    }
}

TEST(BcodeScan, NothingInWhiteNoisyOrTinyImages) {
    TempDir dir;
    std::vector<GreyRaster> images = {uniformRaster(1, 1, 255),  uniformRaster(1, 1, 0),   uniformRaster(7, 7, 255),
                                      uniformRaster(7, 7, 0),    uniformRaster(40, 40, 0), uniformRaster(640, 480, 255),
                                      uniformRaster(3, 900, 128)};
    GreyRaster noise = uniformRaster(320, 240, 0);
    std::mt19937 random(17);
    for (uint8_t& p : noise.pixels) p = static_cast<uint8_t>(random());
    images.push_back(noise);
    for (const GreyRaster& image : images) {
        const std::string path = dir.file("empty.pgm");
        writePgm(path, image);
        for (int kind = 0; kind < 3; ++kind) {
            const ToolRun run = scan(path, kind);
            EXPECT_EQ(run.status, 1) << image.width << "x" << image.height << " kind " << kind << ": " << run.err;
            EXPECT_TRUE(run.out.empty());
        }
    }
}

TEST(BcodeScan, OutputLineEscapesWhatCouldDisturbIt) {
    TempDir dir;
    const std::vector<std::string> payloads = {
        "plain ASCII text",
        "tab\there, line\nbreak, back\\slash, DEL\x7F",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",  // valid UTF-8 passes
        "bad \xFF\xFE bytes \xC3 cut \xE2\x82",      // invalid and cut sequences
        "overlong \xC0\xAF surrogate \xED\xA0\x80",  // never valid UTF-8
        "C1 \xC2\x85 control",
        std::string("nul\0inside", 10),
    };
    for (const std::string& payload : payloads) {
        const std::string path = dir.file("text.pgm");
        writePgm(path, renderModules(qrencode(payload, {"-8", "-l", "M"}), 4, 4));
        const ToolRun run = scan(path);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expectedLine(payload));
        // One line, one tab.
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\t'), 1);
    }
}

TEST(BcodeScan, ReadsPgmVariantsAndPngFiles) {
    TempDir dir;
    const std::string payload = "formats";
    const GreyRaster image = renderModules(qrencode(payload, {"-8", "-v", "2"}), 4, 4);
    const std::string expected = expectedLine(payload);

    // Comments in the header and a maxval below 255 (samples scaled up).
    std::string pgm = "P5 # made by the test\n" + std::to_string(image.width) + "\n# width above\n" +
                      std::to_string(image.height) + " 15\n";
    for (uint8_t p : image.pixels) pgm += static_cast<char>(p * 15 / 255);
    writeFileBytes(dir.file("fifteen.pgm"), pgm);
    EXPECT_EQ(scan(dir.file("fifteen.pgm")).out, expected);

    // qrencode's own PNG (1-bit palette), and grey PNGs of 8 and 16 bits.
    ASSERT_EQ(runTool({"qrencode", "-8", "-v", "2", "-s", "4", "-o", dir.file("q.png"), payload}).status, 0);
    EXPECT_EQ(scan(dir.file("q.png")).out, expected);
    writePgm(dir.file("image.pgm"), image);
    ASSERT_EQ(runTool({"convert", dir.file("image.pgm"), "-depth", "16", dir.file("grey16.png")}).status, 0);
    ASSERT_EQ(runTool({"convert", dir.file("image.pgm"), dir.file("grey8.png")}).status, 0);
    EXPECT_EQ(scan(dir.file("grey16.png")).out, expected);
    EXPECT_EQ(scan(dir.file("grey8.png")).out, expected);
    // Transparent background: composed over white.
    ASSERT_EQ(runTool({"qrencode", "-8", "-v", "2", "-s", "4", "--background=FFFFFF00", "-o", dir.file("alpha.png"),
                       payload})
                  .status,
              0);
    EXPECT_EQ(scan(dir.file("alpha.png")).out, expected);
}

TEST(BcodeScan, ReportsTheCharacterSetGuessOnStandardError) {
    TempDir dir;
    const std::string sjis = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8e\x9a";  // 日本語の文字 in Shift JIS
    writePgm(dir.file("kanji.pgm"), renderModules(qrencode(sjis, {"-k"}), 4, 4));
    const ToolRun kanji = scan(dir.file("kanji.pgm"));
    EXPECT_EQ(kanji.status, 0);
    EXPECT_EQ(kanji.out, expectedLine(sjis));
    EXPECT_NE(kanji.err.find("charset SHIFT-JIS"), std::string::npos) << kanji.err;

    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95";
    writePgm(dir.file("utf8.pgm"), renderModules(qrencode(chinese, {"-8"}), 4, 4));
    const ToolRun utf8 = scan(dir.file("utf8.pgm"));
    EXPECT_EQ(utf8.out, "QR_CODE\t" + chinese + "\n");
    EXPECT_NE(utf8.err.find("charset UTF-8"), std::string::npos) << utf8.err;
}

}  // namespace

namespace {

// Level-H symbols with whole codewords damaged in every block, drawn and scanned.
TEST(BcodeScan, ErrorCorrectionUpToCapacityAndFailureBeyond) {
    TempDir dir;
    struct Case {
        int version;
        std::string payload;
    };
    const Case cases[] = {{2, "damaged v2-H"}, {7, "damaged version 7 at level H, five blocks"}};
    for (const Case& c : cases) {
        const BlockShape shape = qrBlockShape(c.version, 'H');
        const int capacity = shape.ecPerBlock / 2;
        std::string error;
        auto made = qrencodeModules(c.payload, {"-8", "-v", std::to_string(c.version), "-l", "H"}, &error);
        ASSERT_TRUE(made) << error;
        // Up to the capacity of every block, data and check codewords mixed.
        for (int data : {0, capacity / 2, std::min(capacity, shape.shortestData)}) {
            ModuleMatrix symbol = *made;
            invertCodewords(symbol, c.version, codewordsOfEveryBlock(c.version, 'H', data, capacity - data));
            const std::string path = dir.file("damaged.pgm");
            writePgm(path, renderModules(symbol, 4, 4));
            const ToolRun run = scan(path);
            EXPECT_EQ(run.status, 0) << c.version << " data " << data << ": " << run.err;
            EXPECT_EQ(run.out, expectedLine(c.payload));
        }
        // Far beyond: most codewords of every block inverted.
        ModuleMatrix ruined = *made;
        invertCodewords(ruined, c.version,
                        codewordsOfEveryBlock(c.version, 'H', shape.shortestData, shape.ecPerBlock - 2));
        const std::string path = dir.file("ruined.pgm");
        writePgm(path, renderModules(ruined, 4, 4));
        for (int kind = 0; kind < 3; ++kind) {
            const ToolRun run = scan(path, kind);
            EXPECT_EQ(run.status, 1) << c.version << " kind " << kind << ": " << run.err;
            EXPECT_TRUE(run.out.empty());
        }
    }
}

}  // namespace

namespace {

// The own round code is read only when its bit is asked for: it is not one
// of the default formats. The symbol comes from the test encoder.
TEST(BcodeScan, OwnRoundCodeOnlyWithItsHintBit) {
    const bcode::testing::TempDir dir;
    const std::string file = dir.file("round.png");
    const bcode::testing::VqEncoderRun made = bcode::testing::runVqEncoder(
        {"--version", "1", "--level", "M", "--segment", "byte:round \xE2\x97\x8F code", "--png", file,
         "--module-px", "6", "--rotate", "30"});
    ASSERT_EQ(made.status, 0) << made.err;
    const bcode::testing::ToolRun run = scan_test::scan(file, -1, "0x40000");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "VQ_CODE\tround \xE2\x97\x8F code\n");
    const bcode::testing::ToolRun defaults = scan_test::scan(file);
    EXPECT_EQ(defaults.status, 1);
    EXPECT_TRUE(defaults.out.empty());
}

}  // namespace
