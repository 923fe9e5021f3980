// bcode_scan [--bin=N] [--hints=0xHEX] FILE
// bcode_scan --engine [--classes=LIST] [--ai=DIR [--ai-backend=drav|vorn]] [--verbose] FILE
//
// Reads FILE, an 8-bit grey image (binary PGM or PNG), builds the engine's
// luminance source and the binarizer of kind N (0 hybrid, the default;
// 1 fast window; 2 simple adaptive), runs the multi-format reader and prints
// one line per result on standard output: the format's name, a tab and the
// decoded bytes (see ScanOutput.h for the escaping). --hints gives the reader
// hints' flag word (bit 1 << format value for each format to try; "0x" and
// one to eight hex digits); without it the default hints are used. Either
// way the thorough and check flags are turned on, as for a still image.
// With --engine a fresh barcode engine scans the picture as the player
// host's image service would (AI off), restricted to the reader classes of
// LIST (0-5, comma-separated; 2,3 by default); stderr then also names each
// decode's step text, scale and binarizer kind (EngineScan.h). --ai=DIR turns
// the engine's AI on with the nets of DIR (res2.bin, res1.bin) on the
// framework back end ("drav", the default) or of DIR/vorn on the layer
// library's ("vorn"); stderr then adds "det LABEL SCORE X Y W H" per
// detection and "sr W H -> W2 H2" per doubling by the super-resolution net,
// and "model not loaded" for a net that did not load (the scan goes on
// without it).
// Messages go to standard error; the NN framework's progress lines only with
// --verbose.
// Exit status: 0 decoded (kDecoded), 1 nothing found (kNothingFound), 2 bad
// arguments or bad input (kBadInput), 3 when the result lines (or --help's
// usage) could not be written (ScanOutput.h). FILE may be of any kind (a pipe, a
// device); a PGM or PNG file larger than its bound in GreyImageFile.h is
// refused, and a file of neither format before more than its first bytes
// are read.
//
// bcode_scan --each [options as above] FILE...
// scans each FILE in turn as a run of its own with those options would (a
// fresh reader or engine per picture) and ends each picture's lines, on
// standard output and on standard error alike, with "--- end of FILE:
// status N", N being that run's exit status; the exit status is then 0, 2
// for bad arguments, or 3 when standard output could not be written. A
// sanitized start-up costs more than the scan of a small picture, so the
// tests that scan many pictures start it once.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "barcode/core/common/BarcodeFormat.h"
#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/Diagnostics.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/TextCharset.h"
#include "barcode/core/common/UnicomBlock.h"
#include "barcode/engine/BinarizerManager.h"
#include "barcode/engine/OvrinSource.h"
#include "barcode/readers/MultiFormatReader.h"
#include "base/cmdline/CommandLine.h"
#include "base/cmdline/ProgramUsage.h"
#include "nn/framework/runtime/Logging.h"
#include "support/Hex.h"
#include "tools/bcode_scan/EngineScan.h"
#include "tools/bcode_scan/GreyImageFile.h"
#include "tools/bcode_scan/ScanOutput.h"

namespace {

constexpr int kDecoded = 0;
constexpr int kNothingFound = 1;
constexpr int kBadInput = 2;

const base::ProgramUsage& program() {
    static const base::ProgramUsage usage(
        "bcode_scan",
        "usage: bcode_scan [--bin=N] [--hints=0xHEX] FILE   (N: 0 hybrid, 1 fast window, 2 simple adaptive;\n"
        "       HEX: bit 1 << format value for each format to try)\n"
        "       bcode_scan --engine [--classes=LIST] [--ai=DIR [--ai-backend=drav|vorn]] [--verbose] FILE\n"
        "       (LIST: engine classes 0-5, default 2,3; DIR: res2.bin, res1.bin and vorn/)\n"
        "       bcode_scan --each [options] FILE...   (each FILE's lines end with \"--- end of FILE: status N\")\n"
        "Prints one line per decoded symbol on standard output; messages go to standard error, the NN\n"
        "framework's progress lines too with --verbose. Exit 0 decoded, 1 nothing found, 2 bad arguments\n"
        "or bad input, 3 when the result lines cannot be written (--each: 0, 2 or 3).\n"
        "FILE may be a pipe or a device too. A picture of more than " +
            std::to_string(bcode_scan::kMaxPixels) +
            " pixels is refused, and so is\n"
            "a PGM file of more than " +
            std::to_string(bcode_scan::kMaxPgmBytes) + " bytes or a PNG file of more than " +
            std::to_string(bcode_scan::kMaxPngBytes) +
            " bytes, read up to\n"
            "that bound whatever its kind; a file whose first bytes are of neither format is refused before\n"
            "more is read.\n");
    return usage;
}

// The refused argument and why; kBadInput.
int refuse(const std::string& argument, const char* why) { return program().refuse(argument, why, kBadInput); }

bool parseHints(std::string_view value, uint32_t& flags) {
    if (value.size() < 3 || value.size() > 10 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) {
        return false;
    }
    uint32_t word = 0;
    for (char c : value.substr(2)) {
        const int digit = support::hexDigitValue(c);
        if (digit < 0) return false;
        word = (word << 4) | static_cast<uint32_t>(digit);
    }
    flags = word;
    return true;
}

bool parseKind(std::string_view value, int& kind) {
    if (value.size() != 1 || value[0] < '0' || value[0] > '2') {
        return false;
    }
    kind = value[0] - '0';
    return true;
}

// The options of a scan, parsed once for every picture.
struct ScanSettings {
    int kind;
    bool hintsGiven;
    uint32_t hintWord;
    bool engineWanted;
    bcode_scan::EngineScanOptions engineOptions;
    bool verbose;
};

// One picture scanned as a run of the program scans it; its exit status.
int scanPicture(const char* const path, const ScanSettings& settings) {
    bcode_scan::GreyPicture picture;
    std::string error;
    if (!bcode_scan::loadGreyPicture(path, picture, error)) {
        std::fprintf(stderr, "bcode_scan: %s: %s\n", path, error.c_str());
        return kBadInput;
    }

    // The library's own diagnostic lines are messages too.
    bcode::setDiagnosticSink([](std::string_view line) {
        std::fprintf(stderr, "bcode_scan: library: %.*s\n", static_cast<int>(line.size()), line.data());
    });

    if (settings.engineWanted) {
        // The framework's progress lines would otherwise mix with the result
        // lines on standard output: they go to standard error, and only when
        // asked for.
        drav::logging::RouteProgressLinesToStderr(settings.verbose);
        const int status = bcode_scan::scanWithEngine(path, picture, settings.engineOptions);
        bcode::setDiagnosticSink(nullptr);
        return status;
    }

    bcode::ErrorHandler err;
    bcode::Ref<OvrinSource> source =
        OvrinSource::create(picture.pixels.data(), picture.width, picture.height, 1, 1, err);
    if (!source || err.failed()) {
        std::fprintf(stderr, "bcode_scan: %s: %s\n", path, err.getErrorMessage().c_str());
        return kBadInput;
    }
    // The source converted the picture into its own grey image and never
    // reads the caller's pixels again: letting them go holds a big picture
    // once while the readers work on it.
    std::vector<uint8_t>().swap(picture.pixels);
    BinarizerManager binarizers;
    while (binarizers.CurrentIndex() != settings.kind) {
        binarizers.Next();
    }
    bcode::Ref<bcode::BinaryBitmap> bitmap(
        new bcode::BinaryBitmap(binarizers.CreateBinarizer(bcode::Ref<bcode::LuminanceSource>(source))));
    // Every decode step of the engine gives its bitmap a fresh labelling.
    bitmap->setUnicomBlock(bcode::Ref<bcode::UnicomBlock>(new bcode::UnicomBlock(picture.height, picture.width)));
    // Hints as one decode attempt of the engine sets them on a still image
    // without its AI detector: thorough and check flags on.
    bcode::ReaderHints hints = bcode::ReaderHints::DEFAULT_HINT;
    if (settings.hintsGiven) {
        hints.setFlags(settings.hintWord);
    }
    hints.setThorough(true);
    hints.setCheckFlag(true);
    bcode::Ref<bcode::MultiFormatReader> reader(new bcode::MultiFormatReader());
    bcode::Ref<bcode::Result> result = reader->decode(bitmap, hints, nullptr);
    bcode::setDiagnosticSink(nullptr);
    if (!result || !result->getText()) {
        std::fprintf(stderr, "bcode_scan: %s: no symbol found\n", path);
        return kNothingFound;
    }

    const std::string& text = result->getText()->getText();
    const std::string line = bcode_scan::resultLine(bcode::barcodeFormatName(result->getFormat()), text);
    if (!bcode_scan::writeResultLines(line)) return bcode_scan::kCannotWriteResults;
    std::fprintf(stderr, "bcode_scan: %s: %zu bytes, charset %s\n", path, text.size(),
                 bcode::common::detectTextCharset(text.data(), text.size()).c_str());
    return kDecoded;
}

}  // namespace

int main(int argc, char** argv) {
    if (base::ProgramUsage::asksForHelp(argc, argv)) return program().help(bcode_scan::kCannotWriteResults);
    const base::CommandLine command(argc, argv);
    bool verbose = false;
    int kind = BinarizerManager::HYBRID;
    bool hintsGiven = false;
    uint32_t hintWord = 0;
    bool kindGiven = false;
    bool engineWanted = false;
    bool classesGiven = false;
    bool backendGiven = false;
    bool each = false;
    bcode_scan::EngineScanOptions engineOptions;
    for (const auto& [name, value] : command.GetSwitches()) {
        if (name == "bin") {
            if (!parseKind(value, kind)) return refuse("--bin=" + value, "the binarizer kind must be 0, 1 or 2");
            kindGiven = true;
        } else if (name == "engine" && value.empty()) {
            engineWanted = true;
        } else if (name == "each" && value.empty()) {
            each = true;
        } else if (name == "verbose" && value.empty()) {
            verbose = true;
        } else if (name == "classes") {
            if (!bcode_scan::parseClassList(value, engineOptions.classes))
                return refuse("--classes=" + value, "classes must be 0 to 5, comma-separated");
            classesGiven = true;
        } else if (name == "ai") {
            if (value.empty()) return refuse("--ai", "a model folder is needed");
            engineOptions.aiFolder = value;
        } else if (name == "ai-backend") {
            if (!bcode_scan::parseBackendName(value, engineOptions.vornBackend))
                return refuse("--ai-backend=" + value, "the AI back end must be drav or vorn");
            backendGiven = true;
        } else if (name == "hints") {
            if (!parseHints(value, hintWord))
                return refuse("--hints=" + value, "hints must be 0x and one to eight hex digits");
            hintsGiven = true;
        } else {
            return refuse(base::ProgramUsage::spelled(command, name), "unknown option");
        }
    }
    if (engineWanted && (kindGiven || hintsGiven)) {
        return refuse(kindGiven ? "--bin" : "--hints", "--engine chooses its own binarizers and hints");
    }
    if ((classesGiven || !engineOptions.aiFolder.empty()) && !engineWanted) {
        return refuse(classesGiven ? "--classes" : "--ai", "--classes and --ai need --engine");
    }
    if (backendGiven && engineOptions.aiFolder.empty()) return refuse("--ai-backend", "--ai-backend needs --ai");
    const std::vector<std::string>& files = command.GetArgs();
    if (files.empty()) return refuse("FILE", "no image is given");
    if (files.size() > 1 && !each) return refuse(files[1], "one image at a time (or --each)");
    const ScanSettings settings{kind, hintsGiven, hintWord, engineWanted, engineOptions, verbose};
    if (!each) {
        return scanPicture(files.front().c_str(), settings);
    }
    bool written = true;
    for (const std::string& file : files) {
        const int status = scanPicture(file.c_str(), settings);
        std::fflush(stdout);
        const std::string end = "--- end of " + file + ": status " + std::to_string(status) + "\n";
        written = bcode_scan::writeResultLines(end) && written && status != bcode_scan::kCannotWriteResults;
        std::fputs(end.c_str(), stderr);
    }
    return written ? 0 : bcode_scan::kCannotWriteResults;
}
