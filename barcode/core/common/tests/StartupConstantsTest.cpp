#include <gtest/gtest.h>

#include <bitset>

#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/StartupConstants.h"
#include "barcode/core/qrcode/decoder/DataMask.h"
#include "barcode/core/qrcode/decoder/Version.h"

namespace bcode {
namespace {

// What must exist before the first scan, without any call having built it.
TEST(StartupConstantsTest, TablesExistBeforeMain) {
    EXPECT_EQ(qrcode::Version::N_VERSIONS, 40);
    ASSERT_EQ(qrcode::Version::VERSIONS.size(), 40u);
    for (int i = 0; i < 40; i++) {
        EXPECT_EQ(qrcode::Version::VERSIONS[static_cast<size_t>(i)]->getVersionNumber(), i + 1);
    }
    ASSERT_FALSE(qrcode::Version::VERSION_ZERO.empty());
    EXPECT_EQ(qrcode::Version::VERSION_ZERO->getVersionNumber(), 0);

    ASSERT_EQ(qrcode::DataMask::DATA_MASKS.size(), 8u);
    for (const Ref<qrcode::DataMask>& mask : qrcode::DataMask::DATA_MASKS) {
        EXPECT_FALSE(mask.empty());
    }

    // The field sink is only ever handed to constructors that cannot fail.
    EXPECT_EQ(QR_FIELD_ERROR_SINK.getErrorCode(), 0);
}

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
