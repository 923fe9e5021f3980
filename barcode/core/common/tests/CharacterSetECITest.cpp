/*
 * Checks that ECI numbers and character set names lead to the right CharacterSetECI entries. One
 * test asks findByValue for chosen numbers, among them gaps and -1, which must give null. The
 * other walks VALUE_TO_ECI and NAME_TO_ECI and compares entries by pointer, so both tables have to
 * share the same objects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "barcode/core/common/CharacterSetECI.h"

namespace bcode {
namespace common {
namespace {

TEST(CharacterSetECITest, LookupByValue) {
    struct Case {
        int value;
        const char* primaryName;  // null: no entry
    };
    const Case cases[] = {
        {0, "Cp437"},       {2, "Cp437"},        {1, "ISO8859_1"},  {3, "ISO8859_1"},   {4, "ISO8859_2"},
        {13, "ISO8859_11"}, {14, nullptr},       {15, "ISO8859_13"}, {18, "ISO8859_16"}, {19, nullptr},
        {20, "SJIS"},       {24, "Cp1256"},      {25, "UnicodeBigUnmarked"}, {26, "UTF8"}, {27, "ASCII"},
        {170, "ASCII"},     {28, "Big5"},        {29, "GB18030"},   {30, "EUC_KR"},     {31, nullptr},
        {899, nullptr},     {900, nullptr},      {-1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CharacterSetECI* eci = CharacterSetECI::findByValue(c.value);
        if (c.primaryName == nullptr) {
            EXPECT_EQ(eci, nullptr);
        } else {
            // Stops the test here on a null entry, since the next line dereferences it.
            ASSERT_NE(eci, nullptr);
            EXPECT_EQ(eci->primaryName(), c.primaryName);
        }
    }
}

TEST(CharacterSetECITest, EveryNameAndValueLeadsToItsEntry) {
    // A set of pointers counts an entry once however many numbers lead to it: 30 numbers give 27
    // entries, so three numbers are further ones for an entry already met.
    std::set<CharacterSetECI*> entries;
    for (const auto& [value, eci] : CharacterSetECI::VALUE_TO_ECI) {
        entries.insert(eci.get());
        const auto& values = eci->getValues();
        EXPECT_NE(std::find(values.begin(), values.end(), value), values.end());
    }
    EXPECT_EQ(entries.size(), 27u);
    EXPECT_EQ(CharacterSetECI::VALUE_TO_ECI.size(), 30u);

    for (const auto& [name, eci] : CharacterSetECI::NAME_TO_ECI) {
        EXPECT_TRUE(entries.count(eci.get())) << name;
    }
    // Pointer equality: an alias must reach the same object, not an equal copy.
    EXPECT_EQ(CharacterSetECI::NAME_TO_ECI.at("GBK"), CharacterSetECI::NAME_TO_ECI.at("GB2312"));
    EXPECT_EQ(CharacterSetECI::NAME_TO_ECI.at("GBK")->primaryName(), "GB18030");
    EXPECT_EQ(CharacterSetECI::NAME_TO_ECI.at("UTF-16BE")->primaryName(), "UnicodeBigUnmarked");
    EXPECT_EQ(CharacterSetECI::NAME_TO_ECI.at("US-ASCII"), CharacterSetECI::VALUE_TO_ECI.at(170));
}

}  // namespace
}  // namespace common
}  // namespace bcode
