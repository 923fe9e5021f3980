/*
 * Checks the preset reader hints against a table of flag words and format counts, reading the
 * presets by reference so that the shared objects themselves are tested.
 */
#include <gtest/gtest.h>

#include <bitset>

#include "barcode/core/common/ReaderHints.h"

namespace bcode {
namespace {

TEST(StartupConstantsTest, HintPresets) {
    struct Case {
        const char* name;
        const ReaderHints& hints;
        uint32_t flags;
        size_t formats;
    };
    const Case cases[] = {
        {"PRODUCT_HINT", ReaderHints::PRODUCT_HINT, 0x0001A180u, 5},
        {"ONED_HINT", ReaderHints::ONED_HINT, 0x0009A3BCu, 11},
        {"DEFAULT_HINT", ReaderHints::DEFAULT_HINT, 0x0009BBFEu, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.hints.getFlags(), c.flags);
        // Set bits equal formats only while no mode bit is set: 0x0001A180 has bits 7, 8, 13, 15
        // and 16, hence five.
        EXPECT_EQ(std::bitset<32>(c.hints.getFlags()).count(), c.formats);
        EXPECT_FALSE(c.hints.isThorough());
        EXPECT_FALSE(c.hints.getCheckFlag());
        EXPECT_FALSE(c.hints.isVideoMode());
        EXPECT_TRUE(c.hints.getTag().empty());
        EXPECT_TRUE(c.hints.getAttachedObject().empty());
    }
    EXPECT_FALSE(ReaderHints::DEFAULT_HINT.containsFormat(BarcodeFormat::VQ_CODE));
}

}  // namespace
}  // namespace bcode
