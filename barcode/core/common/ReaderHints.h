#pragma once

#include <cstdint>
#include <string>

#include "barcode/core/common/BarcodeFormat.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/Ref.h"

namespace bcode {

// Options of one decode call, copied by value into every reader.
class ReaderHints {
public:
    static constexpr uint32_t CHECK_FLAG = 1u << 25;
    static constexpr uint32_t THOROUGH_FLAG = 1u << 31;

    // Product codes: EAN_8, EAN_13, RSS_14, UPC_A, UPC_E.
    static const ReaderHints PRODUCT_HINT;
    // PRODUCT_HINT plus CODABAR, CODE_39, CODE_93, CODE_128, ITF, CODE_25.
    static const ReaderHints ONED_HINT;
    // ONED_HINT plus QR_CODE, DATA_MATRIX, AZTEC, PDF_417.
    static const ReaderHints DEFAULT_HINT;

    ReaderHints();
    ReaderHints(const ReaderHints& other) = default;
    ReaderHints& operator=(const ReaderHints& other) = default;

    // Formats 1 to 19 set their bit; anything else is refused with a diagnostic.
    void addFormat(BarcodeFormat format);
    bool containsFormat(BarcodeFormat format) const;

    void setCheckFlag(bool on);
    bool getCheckFlag() const;
    void setThorough(bool on);
    bool isThorough() const;
    void setVideoMode(bool on);
    bool isVideoMode() const;
    void setAiFlag(bool on);
    bool getAiFlag() const;

    uint32_t getFlags() const { return flags; }
    void setFlags(uint32_t value) { flags = value; }
    const std::string& getTag() const { return tag; }
    void setTag(const std::string& value) { tag = value; }
    int32_t getScoreValue() const { return scoreValue; }
    void setScoreValue(int32_t value) { scoreValue = value; }

    Ref<Counted> getAttachedObject() const;
    void setAttachedObject(Ref<Counted> object);

    // Member-wise union: flag words OR-ed, the other fields taken from *this.
    ReaderHints operator|(const ReaderHints& other) const;

    std::string tag;
    uint32_t flags;
    Ref<Counted> attachedObject;
    int32_t scoreValue;
    uint8_t videoMode;
    uint8_t aiFlag;
};

}  // namespace bcode
