// The bit row: next-set/next-unset tables, range tests and reversal.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/core/common/BitArray.h"

namespace bcode {
namespace {

// Makes a row from text, '1' being black. The modules are written straight into the array, which
// leaves the next tables untouched, so they have to be rebuilt before the row is used.
Ref<BitArray> rowOf(const std::string& modules) {
    Ref<BitArray> row(new BitArray(static_cast<int>(modules.size())));
    for (size_t i = 0; i < modules.size(); ++i) {
        row->getBitArray()[i] = modules[i] == '1' ? 1 : 0;
    }
    row->rebuildNextCaches();
    return row;
}

// Checks each table entry against a linear search. In "0011101001" from 5, the next set module is
// 6 and the next unset one is 5 itself.
TEST(BcodeBitArray, NextTablesAgreeWithAScan) {
    for (const std::string modules : {"0000000", "1111111", "0011101001", "1", "0", "1000000001"}) {
        Ref<BitArray> row = rowOf(modules);
        const int size = row->getSize();
        // Goes two past the end: there the scan finds nothing, and the row must answer with its
        // size too.
        for (int from = 0; from <= size + 2; ++from) {
            int nextSet = size;
            int nextUnset = size;
            for (int j = from; j < size; ++j) {
                if (modules[j] == '1' && nextSet == size) {
                    nextSet = j;
                }
                if (modules[j] == '0' && nextUnset == size) {
                    nextUnset = j;
                }
            }
            EXPECT_EQ(row->getNextSet(from), nextSet) << modules << " from " << from;
            EXPECT_EQ(row->getNextUnset(from), nextUnset) << modules << " from " << from;
        }
    }
}

// Modules 2 to 4 are black. The end is exclusive, so 2..5 is all black and 2..6 is not; an empty
// range such as 5..5 matches both colours.
TEST(BcodeBitArray, IsRange) {
    Ref<BitArray> row = rowOf("0011100000");
    struct Case {
        int start, end;
        bool value, expected, error;
    };
    // The end has to stay below the size: 5..9 is accepted on this row of ten, while 0..10 is
    // refused with an error, as are a negative start and a start after the end.
    const Case cases[] = {
        {5, 5, true, true, false},     {5, 5, false, true, false},
        {2, 5, true, true, false},     {2, 6, true, false, false},
        {3, 5, true, true, false},     {5, 9, false, true, false},
        {0, 2, false, true, false},    {0, 3, false, false, false},
        {3, 2, true, false, true},     {-1, 2, false, false, true},
        {0, 10, false, false, true},   {5, 11, false, false, true},
    };
    for (const auto& c : cases) {
        ErrorHandler err;
        EXPECT_EQ(row->isRange(c.start, c.end, c.value, err), c.expected) << c.start << ".." << c.end;
        EXPECT_EQ(err.failed(), c.error) << c.start << ".." << c.end;
        if (c.error) {
            EXPECT_EQ(err.getErrorMessage(), "isRange");
        }
    }
}

// Reversing moves the modules but not the tables: 11000 becomes 00011, yet getNextSet(0) still
// says 0 until the rebuild makes it 3.
TEST(BcodeBitArray, ReverseNeedsARebuild) {
    Ref<BitArray> row = rowOf("11000");
    row->reverse();
    EXPECT_TRUE(row->get(3));
    EXPECT_TRUE(row->get(4));
    EXPECT_FALSE(row->get(0));
    EXPECT_EQ(row->getNextSet(0), 0) << "stale table until rebuilt";
    row->rebuildNextCaches();
    EXPECT_EQ(row->getNextSet(0), 3);

    Ref<BitArray> odd = rowOf("10101100");
    // Written without a rebuild, since reverse and get work on the modules alone. Reversing twice
    // must give the row back.
    odd->getBitArray()[3] = 1;
    std::string before;
    for (int i = 0; i < odd->getSize(); ++i) {
        before += odd->get(i) ? '1' : '0';
    }
    odd->reverse();
    odd->reverse();
    std::string after;
    for (int i = 0; i < odd->getSize(); ++i) {
        after += odd->get(i) ? '1' : '0';
    }
    EXPECT_EQ(after, before);

    // An odd length has a middle module that stays where it is.
    Ref<BitArray> three = rowOf("100");
    three->reverse();
    EXPECT_FALSE(three->get(1));
    EXPECT_TRUE(three->get(2));
}

// With size 0 even the range 0..0 is an error, because its end is not below the size. A negative
// size is taken as 0.
TEST(BcodeBitArray, EmptyRowIsHarmless) {
    BitArray row(0);
    row.rebuildNextCaches();
    row.reverse();
    EXPECT_EQ(row.getSize(), 0);
    EXPECT_EQ(row.getNextSet(0), 0);
    ErrorHandler err;
    EXPECT_FALSE(row.isRange(0, 0, true, err));
    EXPECT_EQ(err.getErrorMessage(), "isRange");
    BitArray negative(-5);
    EXPECT_EQ(negative.getSize(), 0);
}

}  // namespace
}  // namespace bcode
