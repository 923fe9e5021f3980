#pragma once

#include <string>
#include <vector>

#include "barcode/core/common/BarcodeFormat.h"
#include "barcode/core/common/String.h"
#include "barcode/symbologies/oned/OneDReader.h"

namespace bcode {
namespace oned {

// Where a guard pattern lies in the row: [start, end). Meaningless unless found.
struct GuardRange {
    int start = 0;
    int end = 0;
    bool found = false;
};

// Outcome of reading one digit: the best table entry (-1 none, -100 for a
// table of the wrong size) and the pixel width that was read.
struct DigitMatch {
    int bestMatch = -1;
    int width = 0;
};

// Common ground of EAN-13, EAN-8, UPC-A and UPC-E: guards with their quiet
// zones, digits against the width tables (through the row's digit cache),
// the end guard and the GS1 modulo-10 check. Subclasses read the digits
// between the guards and name their format.
class UPCEANReader : public OneDReader {
public:
    // Run widths in modules, first run first.
    static const std::vector<int> START_END_GUARD;
    static const std::vector<int> MIDDLE_GUARD;
    // Number set A; read in reverse colour the same widths give set C.
    static const std::vector<std::vector<int>> L_DIGIT_PATTERNS;
    // Set A, then set B (each set-A entry reversed): entry i is digit i mod 10.
    static const std::vector<std::vector<int>> LG_DIGIT_PATTERNS;

    UPCEANReader();

    // Finds the start guard itself, then decodes from it.
    Ref<Result> decodeRow(int rowNumber, Ref<BitArray> row) override;

    virtual GuardRange decodeEnd(const BitArray& row, int endStart);
    // Appends the digits between the guards; the row offset after the last
    // digit, or -1.
    virtual int decodeMiddle(const BitArray& row, const GuardRange& startGuard, std::string& result) = 0;
    virtual Ref<Result> decodeRow(int rowNumber, Ref<BitArray> row, const GuardRange& startGuard);
    // GS1 modulo 10 over every digit, the check digit last.
    virtual bool checkChecksum(Ref<String> text);
    // The check digit for digits that lack it; -1 for a non-digit.
    virtual int computeCheckDigit(Ref<String> digits);
    virtual BarcodeFormat getBarcodeFormat() const = 0;

    // A start guard with white of at least its own width before it.
    static GuardRange findStartGuardPattern(const BitArray& row, OneDRowContext* context, ErrorHandler& err);
    static GuardRange findGuardPattern(const BitArray& row, int rowOffset, bool whiteFirst,
                                       const std::vector<int>& pattern, std::vector<int>& counters,
                                       OneDRowContext* context);
    static GuardRange findGuardPattern(const BitArray& row, int rowOffset, bool whiteFirst,
                                       const std::vector<int>& pattern, OneDRowContext* context);
    // One digit at `rowOffset` against L_DIGIT_PATTERNS or LG_DIGIT_PATTERNS;
    // each offset is measured at most once per table and row.
    static DigitMatch decodeDigit(const BitArray& row, std::vector<int>& counters, int rowOffset,
                                  const std::vector<std::vector<int>>& patterns, OneDRowContext* context);
    // Marks every offset of the row as not measured yet.
    static void resetDigitCache(const BitArray& row, OneDRowContext* context);

protected:
    std::string resultBuffer;
};

}  // namespace oned
}  // namespace bcode
