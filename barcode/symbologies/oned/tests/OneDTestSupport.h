// Shared by the one-dimensional reader tests: readers with a row context of
// their own, and grey pictures turned into the bitmaps the readers take.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/HybridBinarizer.h"
#include "barcode/symbologies/oned/CodaBarReader.h"
#include "barcode/symbologies/oned/Code128Reader.h"
#include "barcode/symbologies/oned/Code25Reader.h"
#include "barcode/symbologies/oned/Code39Reader.h"
#include "barcode/symbologies/oned/Code93Reader.h"
#include "barcode/symbologies/oned/EAN13Reader.h"
#include "barcode/symbologies/oned/EAN8Reader.h"
#include "barcode/symbologies/oned/MultiFormatUPCEANReader.h"
#include "barcode/symbologies/oned/UPCAReader.h"
#include "barcode/symbologies/oned/UPCEReader.h"
#include "barcode/testing/GreyRaster.h"
#include "barcode/testing/MemoryLuminanceSource.h"

namespace bcode {
namespace oned {
namespace testing {

// A new kind needs a case in readerKindName and in makeReader, and an entry in allReaderKinds. The
// switch in makeReader has no default, so a kind left out there would reach setContext with no
// reader set.
enum class ReaderKind { UpcEanGroup, Ean13, Ean8, UpcA, UpcE, Code128, Code39, Code93, Code25, Codabar };

inline const char* readerKindName(ReaderKind kind) {
    switch (kind) {
    case ReaderKind::UpcEanGroup: return "upcean";
    case ReaderKind::Ean13: return "ean13";
    case ReaderKind::Ean8: return "ean8";
    case ReaderKind::UpcA: return "upca";
    case ReaderKind::UpcE: return "upce";
    case ReaderKind::Code128: return "code128";
    case ReaderKind::Code39: return "code39";
    case ReaderKind::Code93: return "code93";
    case ReaderKind::Code25: return "code25";
    case ReaderKind::Codabar: return "codabar";
    }
    // Reached only by a value that matches no enumerator; it also gives the function a return on
    // every path.
    return "?";
}

// A reader that owns the row context the group front end would otherwise
// hand it.
struct OwnedReader {
    // The reader is handed this object's raw address, so the context lives on the heap, where it
    // stays put when the OwnedReader is moved. Declared before `reader`, it is destroyed after it.
    // A Ref copied out of `reader` must not be used once this struct is gone.
    std::unique_ptr<OneDRowContext> context = std::make_unique<OneDRowContext>();
    Ref<OneDReader> reader;

    Ref<Result> decode(Ref<BinaryBitmap> image, ReaderHints hints = ReaderHints()) {
        return reader->decode(image, hints, nullptr);
    }
};

// `groupHints` reaches the constructor of the group reader and no other kind. Hints for a single
// decoding go to OwnedReader::decode instead.
inline OwnedReader makeReader(ReaderKind kind, const ReaderHints& groupHints = ReaderHints()) {
    OwnedReader owned;
    switch (kind) {
    case ReaderKind::UpcEanGroup: owned.reader = new MultiFormatUPCEANReader(groupHints); break;
    case ReaderKind::Ean13: owned.reader = new EAN13Reader(); break;
    case ReaderKind::Ean8: owned.reader = new EAN8Reader(); break;
    case ReaderKind::UpcA: owned.reader = new UPCAReader(); break;
    case ReaderKind::UpcE: owned.reader = new UPCEReader(); break;
    case ReaderKind::Code128: owned.reader = new Code128Reader(); break;
    case ReaderKind::Code39: owned.reader = new Code39Reader(); break;
    case ReaderKind::Code93: owned.reader = new Code93Reader(); break;
    case ReaderKind::Code25: owned.reader = new Code25Reader(); break;
    case ReaderKind::Codabar: owned.reader = new CodaBarReader(); break;
    }
    // Has to come after the switch, because the call goes through the reader chosen there.
    owned.reader->setContext(owned.context.get());
    return owned;
}

// Written out by hand in the order of the enum; a kind missing here is skipped by any test that
// loops over this list.
inline std::vector<ReaderKind> allReaderKinds() {
    return {ReaderKind::UpcEanGroup, ReaderKind::Ean13,   ReaderKind::Ean8,    ReaderKind::UpcA,
            ReaderKind::UpcE,        ReaderKind::Code128, ReaderKind::Code39,  ReaderKind::Code93,
            ReaderKind::Code25,      ReaderKind::Codabar};
}

// The picture through the hybrid binarizer, as the engine hands images over.
inline Ref<BinaryBitmap> hybridBitmap(const bcode::testing::GreyRaster& raster) {
    Ref<LuminanceSource> source(new bcode::testing::MemoryLuminanceSource(raster.width, raster.height, raster.pixels));
    Ref<Binarizer> binarizer(new HybridBinarizer(source));
    return Ref<BinaryBitmap>(new BinaryBitmap(binarizer));
}

// A grey picture of one row of modules (1 dark), `scale` pixels per module,
// `quiet` light modules on either side, `height` pixel rows.
inline bcode::testing::GreyRaster moduleRowRaster(const std::vector<int>& modules, int scale, int quiet,
                                                  int height) {
    bcode::testing::GreyRaster raster;
    // The quiet zone is counted in modules, so it is scaled too: 95 modules with `quiet` 12 and
    // `scale` 2 give (95 + 24) * 2 = 238 pixels. `quiet` must not be negative, as the cast to
    // size_t would wrap.
    raster.width = static_cast<int>(modules.size() + 2 * static_cast<size_t>(quiet)) * scale;
    raster.height = height;
    // Everything starts white, so the loops paint dark modules only and the quiet zones need no
    // step of their own.
    raster.pixels.assign(static_cast<size_t>(raster.width) * static_cast<size_t>(height), 255);
    for (int y = 0; y < height; ++y) {
        for (size_t m = 0; m < modules.size(); ++m) {
            if (modules[m] != 0) {
                for (int s = 0; s < scale; ++s) {
                    // With `quiet` 12 and `scale` 2, module 0 covers x = 24 and 25, module 1
                    // covers 26 and 27.
                    const size_t x = (static_cast<size_t>(quiet) + m) * static_cast<size_t>(scale) + static_cast<size_t>(s);
                    raster.pixels[static_cast<size_t>(y) * static_cast<size_t>(raster.width) + x] = 0;
                }
            }
        }
    }
    return raster;
}

// The result is tested before its text, so getText is not called through an empty Ref. No result,
// a result without text and an empty text all come back as "", which lets a test expect "" for an
// unread picture.
inline std::string resultText(const Ref<Result>& result) {
    return result.empty() || result->getText().empty() ? std::string() : result->getText()->getText();
}

}  // namespace testing
}  // namespace oned
}  // namespace bcode
