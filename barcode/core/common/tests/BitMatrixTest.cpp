/*
 * Checks the packed bit matrix and the byte matrix against simpler models: rows written as text,
 * byte pictures, and runs recounted module by module. The run tests depend on order, because a
 * row's runs are computed at its first query and later single writes do not refresh them; they
 * therefore write first and query afterwards, except where that very behaviour is tested. Random
 * pictures use fixed seeds, so a failure can be repeated. Errors are read from an ErrorHandler,
 * which is made anew or reset where an earlier error would blur a check.
 */
#include <algorithm>
// Bit and byte matrices: shape checks, regions, row copies and run caches.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/ByteMatrix.h"
#include "barcode/testing/DiagnosticCapture.h"
#include "barcode/testing/MatrixFromRows.h"

namespace bcode {
namespace {

using bcode::testing::matrixFromRows;

// Turns a row into text so that a failed comparison prints the whole row.
std::string rowText(BitMatrix& m, int y) {
    std::string text;
    for (int x = 0; x < m.getWidth(); ++x) {
        text += m.get(x, y) ? '1' : '0';
    }
    return text;
}

// An empty error text marks a case that must succeed. 65536 x 65536 is 2^32 modules, more than a
// 32-bit count can hold, while 40000 x 20 is wide but allowed.
TEST(BcodeBitMatrix, ShapeChecks) {
    struct Case {
        int width, height;
        const char* error;
    };
    const Case cases[] = {
        {0, 5, "Both dimensions must be greater than 0"},
        {5, 0, "Both dimensions must be greater than 0"},
        {-1, -1, "Both dimensions must be greater than 0"},
        {65536, 65536, "The matrix is too large"},
        {1, 1, ""},
        {40000, 20, ""},
    };
    for (const auto& c : cases) {
        ErrorHandler err;
        BitMatrix matrix(c.width, c.height, err);
        EXPECT_EQ(err.getErrorMessage(), c.error) << c.width << "x" << c.height;
        if (*c.error == '\0') {
            EXPECT_EQ(err.getErrorCode(), 0);
            EXPECT_EQ(matrix.getWidth(), c.width);
            EXPECT_EQ(matrix.getHeight(), c.height);
            // The far corner must be readable and white, which shows that the storage reaches that
            // far and starts cleared.
            EXPECT_FALSE(matrix.get(c.width - 1, c.height - 1));
        } else {
            EXPECT_EQ(err.getErrorCode(), -1);
        }
    }
    ErrorHandler err;
    // A single dimension gives a square.
    BitMatrix square(3, err);
    EXPECT_EQ(square.getWidth(), 3);
    EXPECT_EQ(square.getHeight(), 3);
}

TEST(BcodeBitMatrix, DataConstructorCopiesModules) {
    // Bytes come row by row, three to a row. The 5 checks that any non-zero value ends up as one
    // black module.
    const unsigned char data[] = {0, 1, 1, 0, 0, 5};
    ErrorHandler err;
    BitMatrix matrix(3, 2, data, err);
    ASSERT_EQ(err.getErrorCode(), 0);
    EXPECT_EQ(rowText(matrix, 0), "011");
    EXPECT_EQ(rowText(matrix, 1), "001");
    EXPECT_TRUE(matrix.get(2, 1)) << "any non-zero byte is a black module";
}

// The first case breaks both the position and the size rule and must report the position, which
// fixes the order of the checks.
TEST(BcodeBitMatrix, RegionChecksComeInOrder) {
    struct Case {
        int left, top, width, height;
        const char* error;
    };
    // 6 + 4 = 10 just touches the border and fits, while 6 + 5 = 11 does not. With a width of
    // 0x7fffffff, left + width would overflow an int, so the fit has to be tested without being
    // fooled by that sum.
    const Case cases[] = {
        {-1, 0, 0, 0, "Left and top must be nonnegative"},
        {0, -1, 5, 5, "Left and top must be nonnegative"},
        {0, 0, 0, 3, "Height and width must be at least 1"},
        {0, 0, 3, 0, "Height and width must be at least 1"},
        {6, 7, 5, 4, "The region must fit inside the matrix"},
        {7, 6, 4, 5, "The region must fit inside the matrix"},
        {1, 1, 0x7fffffff, 1, "The region must fit inside the matrix"},
        {6, 6, 4, 4, ""},
        {0, 0, 10, 10, ""},
    };
    for (const auto& c : cases) {
        // Setting and flipping share the same checks, and on an all-white matrix they also give
        // the same picture.
        for (bool flip : {false, true}) {
            ErrorHandler err;
            Ref<BitMatrix> matrix = matrixFromRows(std::vector<std::string>(10, "0000000000"), '1');
            if (flip) {
                matrix->flipRegion(c.left, c.top, c.width, c.height, err);
            } else {
                matrix->setRegion(c.left, c.top, c.width, c.height, err);
            }
            EXPECT_EQ(err.getErrorMessage(), c.error) << c.left << "," << c.top << " " << c.width << "x" << c.height;
            int black = 0;
            for (int y = 0; y < 10; ++y) {
                for (int x = 0; x < 10; ++x) {
                    black += matrix->get(x, y);
                }
            }
            // A refused region must leave the matrix untouched; an accepted one blackens exactly
            // its area, 16 modules for 4 x 4.
            EXPECT_EQ(black, *c.error ? 0 : c.width * c.height);
        }
    }
}

TEST(BcodeBitMatrix, FlipOperations) {
    Ref<BitMatrix> matrix = matrixFromRows({"0110", "1001", "0000"}, '1');
    ErrorHandler err;
    // Covers columns 1 to 3 of rows 0 and 1, so 0110 becomes 0001 and 1001 becomes 1110. Flipping
    // the same region again restores both rows.
    matrix->flipRegion(1, 0, 3, 2, err);
    EXPECT_EQ(rowText(*matrix, 0), "0001");
    EXPECT_EQ(rowText(*matrix, 1), "1110");
    matrix->flipRegion(1, 0, 3, 2, err);
    EXPECT_EQ(rowText(*matrix, 0), "0110");
    EXPECT_EQ(rowText(*matrix, 1), "1001");
    // Makes row 2 read 1000, which flipAll then turns into 0111.
    matrix->flip(0, 2);
    EXPECT_TRUE(matrix->get(0, 2));
    matrix->flipAll();
    EXPECT_EQ(rowText(*matrix, 0), "1001");
    EXPECT_EQ(rowText(*matrix, 2), "0111");
    EXPECT_EQ(err.getErrorCode(), 0);
}

// An empty or too short row is replaced by a new one of the matrix width, so callers must use the
// returned row and not the one they passed in.
TEST(BcodeBitMatrix, GetRowReusesOrReplaces) {
    Ref<BitMatrix> matrix = matrixFromRows({"00000", "10110"}, '1');
    Ref<BitArray> fresh = matrix->getRow(1, Ref<BitArray>());
    ASSERT_EQ(fresh->getSize(), 5);
    EXPECT_TRUE(fresh->get(0));
    EXPECT_FALSE(fresh->get(1));
    EXPECT_TRUE(fresh->get(3));

    Ref<BitArray> shortRow(new BitArray(3));
    Ref<BitArray> replaced = matrix->getRow(1, shortRow);
    EXPECT_NE(replaced.get(), shortRow.get());
    EXPECT_EQ(replaced->getSize(), 5);

    // A row longer than the width is reused. Its module 7 is set beforehand to show that getRow
    // writes only the first five.
    Ref<BitArray> longRow(new BitArray(8));
    longRow->getBitArray()[7] = 1;
    Ref<BitArray> same = matrix->getRow(1, longRow);
    EXPECT_EQ(same.get(), longRow.get());
    EXPECT_TRUE(same->get(2));
    EXPECT_TRUE(same->get(7)) << "modules past the width are left alone";
}

TEST(BcodeBitMatrix, CopyOfIncludingItself) {
    Ref<BitMatrix> source = matrixFromRows({"101", "010"}, '1');
    ErrorHandler err;
    // Starts with another shape, so copyOf has to resize the target as well as copy the modules.
    Ref<BitMatrix> target(new BitMatrix(7, 9, err));
    target->copyOf(source, err);
    ASSERT_EQ(err.getErrorCode(), 0);
    EXPECT_EQ(target->getWidth(), 3);
    EXPECT_EQ(target->getHeight(), 2);
    EXPECT_EQ(rowText(*target, 0), "101");
    EXPECT_EQ(rowText(*target, 1), "010");
    target->set(1, 0);
    EXPECT_FALSE(source->get(1, 0)) << "the copy has storage of its own";

    // Copying onto itself must not release or clear the storage before it has been read.
    source->copyOf(source, err);
    EXPECT_EQ(rowText(*source, 0), "101");
    EXPECT_EQ(rowText(*source, 1), "010");

    // An empty source is reported as an error with code -1.
    target->copyOf(Ref<BitMatrix>(), err);
    EXPECT_EQ(err.getErrorCode(), -1);
}

// Runs alternate in colour, so lengths, starts and the colour of the first run describe a row
// completely: 001110 is 2 white, 3 black and 1 white, starting at 0, 2 and 5.
TEST(BcodeBitMatrix, RunCachesOfHandMadeRows) {
    Ref<BitMatrix> matrix = matrixFromRows({"001110", "111111", "100000", "010101"}, '1');
    matrix->initRunCaches();
    struct Case {
        int row;
        std::vector<int> lengths, starts;
        bool startsWhite;
    };
    const Case cases[] = {
        {0, {2, 3, 1}, {0, 2, 5}, true},
        {1, {6}, {0}, false},
        {2, {1, 5}, {0, 1}, false},
        {3, {1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 4, 5}, true},
    };
    for (const auto& c : cases) {
        // An assertion that stops the test, because the loop below reads as many entries as the
        // case lists.
        ASSERT_EQ(matrix->getRunCount(c.row), static_cast<int>(c.lengths.size())) << "row " << c.row;
        const BitMatrix::RunValue* lengths = matrix->getRunLengths(c.row);
        const BitMatrix::RunValue* starts = matrix->getRunStarts(c.row);
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            EXPECT_EQ(lengths[i], c.lengths[i]) << "row " << c.row << " run " << i;
            EXPECT_EQ(starts[i], c.starts[i]) << "row " << c.row << " run " << i;
        }
        EXPECT_EQ(matrix->rowStartsWhite(c.row), c.startsWhite);
    }
}

TEST(BcodeBitMatrix, RunsAreCachedFromFirstQuery) {
    Ref<BitMatrix> matrix = matrixFromRows({"000000", "000000"}, '1');
    // The first query allocates the caches when initRunCaches was not called.
    EXPECT_EQ(matrix->getRunCount(0), 1);
    // Both rows change, but only row 0 has been queried. Row 1 now has 3 white, 1 black and 2
    // white modules, hence three runs.
    matrix->set(3, 0);
    matrix->set(3, 1);
    EXPECT_EQ(matrix->getRunCount(0), 1) << "row 0 keeps the runs of its first query";
    EXPECT_EQ(matrix->getRunCount(1), 3) << "row 1 is computed after the write";
    // Re-shaping drops the caches.
    ErrorHandler err;
    matrix->init(6, 2, err);
    matrix->set(0, 0);
    // Two runs also show that init cleared the modules: if the old black one at 3 were still
    // there, the row would have four.
    EXPECT_EQ(matrix->getRunCount(0), 2);
}

// Runs against a plain recount, on random rows of every kind of width,
// including rows far wider than 16-bit run values can describe, and the word
// walks that find a run's ends against the same recount.
TEST(BcodeBitMatrix, RunsMatchARecountOnRandomAndWideRows) {
    std::mt19937 random(7);
    // The widths lie on both sides of the limits: 257 is past 8 bits, 32767 and 32768 straddle
    // signed 16 bits, and 70001 is past unsigned 16 bits.
    for (int width : {1, 2, 31, 257, 32767, 32768, 40000, 70001}) {
        ErrorHandler err;
        BitMatrix matrix(width, 4, err);
        ASSERT_EQ(err.getErrorCode(), 0);
        for (int x = 0; x < width; ++x) {
            // Row 0 is black at random in about a third of its modules.
            if (random() % 3 == 0) {
                matrix.set(x, 0);
            }
            // Row 1 alternates, so every run has length 1 and the run count equals the width, the
            // most a row can have.
            if (x % 2 == 1) {
                matrix.set(x, 1);
            }
        }
        // Row 2 is white up to its last module, so at width 70001 a single run is 70000 long. At
        // width 1 the row is one black run.
        matrix.set(width - 1, 2);
        // Runs of 1 to 100 modules of both colours, across word edges.
        bool black = random() % 2 == 0;
        for (int x = 0; x < width;) {
            // The added 1 makes every run at least one module long, so the loop always advances;
            // min cuts the last run at the width.
            const int end = std::min(width, x + 1 + static_cast<int>(random() % 100));
            for (; x < end; ++x) {
                matrix.setTo(x, 3, black);
            }
            black = !black;
        }
        matrix.initRunCaches();
        for (int y = 0; y < 4; ++y) {
            std::vector<int> lengths, starts;
            for (int x = 0; x < width; ++x) {
                // A run begins at column 0 and wherever the colour differs from the module before.
                if (x == 0 || matrix.get(x, y) != matrix.get(x - 1, y)) {
                    starts.push_back(x);
                    lengths.push_back(0);
                }
                ++lengths.back();
            }
            ASSERT_EQ(matrix.getRunCount(y), static_cast<int>(lengths.size())) << width << " row " << y;
            const BitMatrix::RunValue* runLengths = matrix.getRunLengths(y);
            const BitMatrix::RunValue* runStarts = matrix.getRunStarts(y);
            for (size_t i = 0; i < lengths.size(); ++i) {
                ASSERT_EQ(runLengths[i], lengths[i]) << width << " row " << y << " run " << i;
                ASSERT_EQ(runStarts[i], starts[i]) << width << " row " << y << " run " << i;
            }
            const BitMatrix::Word* words = matrix.rowWords(y);
            for (size_t i = 0; i < lengths.size(); ++i) {
                const int end = starts[i] + lengths[i];
                const BitMatrix::Word colour = matrix.get(starts[i], y) ? 1u : 0u;
                // Asks from the first, the middle and the last module of the run; all three must
                // lead to the same start and the same exclusive end.
                for (int x : {starts[i], (starts[i] + end - 1) / 2, end - 1}) {
                    ASSERT_EQ(BitMatrix::runStart(words, x, colour), starts[i]) << width << " row " << y << " x " << x;
                    ASSERT_EQ(BitMatrix::runEnd(words, x, width, colour), end) << width << " row " << y << " x " << x;
                    // A bound inside the run ends the walk there.
                    ASSERT_EQ(BitMatrix::runEnd(words, x, x + 1, colour), x + 1);
                    // From inside a run, the other colour's walk stops at once.
                    ASSERT_EQ(BitMatrix::runEnd(words, x, width, colour ^ 1u), x);
                }
            }
        }
    }
}

TEST(BcodeByteMatrix, SharesAWholeSourceCopiesAShortOneAndChecksRows) {
    ArrayRef<char> source(6);
    for (int i = 0; i < 6; ++i) {
        // Values 250 to 255 are negative where char is signed, so they check that rows are read
        // back as unsigned bytes.
        source[i] = static_cast<char>(250 + i);
    }
    ByteMatrix matrix(3, 2, source);
    ASSERT_EQ(matrix.getWidth(), 3);
    ASSERT_EQ(matrix.getHeight(), 2);
    EXPECT_EQ(matrix.getData(), reinterpret_cast<unsigned char*>(source.data()))
        << "a source that holds every byte is shared, not copied";
    ErrorHandler err;
    const unsigned char* row = matrix.getByteRow(1, err);
    ASSERT_NE(row, nullptr);
    // Row 1 starts at byte 3 of the source, which is 250 + 3.
    EXPECT_EQ(row[0], 253);
    EXPECT_EQ(row[2], 255);
    EXPECT_EQ(err.getErrorCode(), 0);
    // The shared bytes outlive the caller's handle.
    source = ArrayRef<char>();
    EXPECT_EQ(matrix.getByteRow(0, err)[1], 251);

    ArrayRef<char> shortSource(4);
    for (int i = 0; i < 4; ++i) {
        shortSource[i] = static_cast<char>(10 + i);
    }
    // Six bytes are needed and four are given, so row 1 gets the last source byte, 13, followed by
    // two zeros.
    ByteMatrix padded(3, 2, shortSource);
    EXPECT_NE(padded.getData(), reinterpret_cast<unsigned char*>(shortSource.data()));
    const unsigned char* second = padded.getByteRow(1, err);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second[0], 13) << "a short source is copied as far as it goes";
    EXPECT_EQ(second[1], 0) << "and the rest cleared";
    EXPECT_EQ(second[2], 0);

    // Rows run from 0 to height - 1, so 2 is already outside. A refused row gives a null pointer
    // along with the error.
    EXPECT_EQ(matrix.getByteRow(2, err), nullptr);
    EXPECT_EQ(err.getErrorMessage(), "Requested row is outside the image.");
    err.reset();
    EXPECT_EQ(matrix.getByteRow(-1, err), nullptr);
    EXPECT_EQ(err.getErrorCode(), -1);

    ByteMatrix square(4);
    EXPECT_EQ(square.getWidth(), 4);
    EXPECT_EQ(square.getHeight(), 4);
    err.reset();
    // The row pointer leads into the matrix itself: writing column 3 of row 3 changes byte 3 * 4 +
    // 3 = 15 of the data.
    square.getByteRow(3, err)[3] = 9;
    EXPECT_EQ(square.getData()[15], 9);
}

// The constructors take no ErrorHandler, so a bad size is reported as a diagnostic line, and
// nothing may reach standard output.
TEST(BcodeByteMatrix, BadSizeIsReportedAndLeavesNoStorage) {
    testing::DiagnosticCapture capture;
    ::testing::internal::CaptureStdout();
    {
        // The inner block destroys both matrices before the output is read, so anything printed on
        // destruction would be caught as well.
        ByteMatrix empty(0);
        ByteMatrix alsoEmpty(3, -2, ArrayRef<char>(4));
        ErrorHandler err;
        EXPECT_EQ(empty.getByteRow(0, err), nullptr);
        EXPECT_EQ(alsoEmpty.getHeight(), 0);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    const auto lines = capture.lines();
    // One line for each bad matrix; the failed row request above adds none.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("ByteMatrix.cpp"), std::string::npos);
    EXPECT_NE(lines[0].find(" init : Both dimensions must be greater than 0"), std::string::npos);
}

// Packed storage against a plain byte picture: rows of long and short runs,
// so that whole words of one colour and runs across word edges both occur, at
// widths on and off the word size; then the same after flipAll, whose unused
// bits past the width must stay out of the runs. The rows are asked for in
// both orders, more rows than the run caches keep, and the caches and the
// storage stay the sizes they are meant to be.
TEST(BcodeBitMatrix, PackedRowsMatchABytePicture) {
    std::mt19937 random(11);
    for (int width : {1, 31, 32, 33, 64, 95, 1000}) {
        // One row more than three times the cache slots, so rows must be evicted and computed
        // again.
        const int height = 3 * BitMatrix::kRunRowSlots + 1;
        std::vector<unsigned char> bytes(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            unsigned char colour = static_cast<unsigned char>(random() % 2);
            for (int x = 0; x < width;) {
                // Even rows get runs of 1 to 100 modules, which can fill whole words; odd rows get
                // runs of 1 to 3, which change colour many times within a word.
                const int length = 1 + static_cast<int>(random() % (y % 2 == 0 ? 100 : 3));
                for (int i = 0; i < length && x < width; ++i, ++x) {
                    bytes[static_cast<size_t>(y) * width + x] = colour;
                }
                colour ^= 1;
            }
        }
        ErrorHandler err;
        BitMatrix matrix(width, height, bytes.data(), err);
        ASSERT_EQ(err.getErrorCode(), 0);
        // Each row is rounded up to whole 32-bit words: width 33 gives (33 + 31) / 32 = 2 words,
        // or 8 bytes a row.
        EXPECT_EQ(matrix.storageBytes(), static_cast<size_t>((width + 31) / 32) * 4 * height);

        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) {
                // Runs have been queried by now, the last ones for row 0, which is also the first
                // row of the next pass. Unlike a single set, flipAll must therefore not leave old
                // runs to be served.
                matrix.flipAll();
                for (unsigned char& b : bytes) {
                    b ^= 1;
                }
            }
            for (int order = 0; order < 2; ++order) {
                for (int k = 0; k < height; ++k) {
                    // Order 0 goes down the picture and order 1 comes back up, so rows near the
                    // turn may still be cached while the others have to be recomputed.
                    const int y = order == 0 ? k : height - 1 - k;
                    const unsigned char* row = bytes.data() + static_cast<size_t>(y) * width;
                    std::vector<int> lengths, starts;
                    for (int x = 0; x < width; ++x) {
                        if (x == 0 || row[x] != row[x - 1]) {
                            starts.push_back(x);
                            lengths.push_back(0);
                        }
                        ++lengths.back();
                    }
                    ASSERT_EQ(matrix.getRunCount(y), static_cast<int>(lengths.size()))
                        << width << " row " << y << " pass " << pass;
                    const BitMatrix::RunValue* runLengths = matrix.getRunLengths(y);
                    const BitMatrix::RunValue* runStarts = matrix.getRunStarts(y);
                    for (size_t i = 0; i < lengths.size(); ++i) {
                        ASSERT_EQ(runLengths[i], lengths[i]) << width << " row " << y << " run " << i;
                        ASSERT_EQ(runStarts[i], starts[i]) << width << " row " << y << " run " << i;
                    }
                    EXPECT_EQ(matrix.rowStartsWhite(y), row[0] == 0);
                    Ref<BitArray> copy = matrix.getRow(y, Ref<BitArray>());
                    // The explicit length makes the strings hold zero bytes too, so this compares
                    // all modules of the row at once and expects the copy to hold exactly 0 or 1.
                    ASSERT_EQ(std::string(reinterpret_cast<const char*>(copy->getBitArray()), width),
                              std::string(reinterpret_cast<const char*>(row), width))
                        << width << " row " << y;
                }
            }
        }
        // The bound is the slots times two arrays, lengths and starts, with up to width entries of
        // 4 bytes: at width 1000 that is 8000 bytes a slot, whatever the height.
        EXPECT_LE(matrix.runCacheBytes(), static_cast<size_t>(BitMatrix::kRunRowSlots) * 2 * width * 4)
            << "the run caches hold a few rows, not the picture";

        // An inverted copy into a matrix of the same size keeps its storage.
        Ref<BitMatrix> source(new BitMatrix(width, height, bytes.data(), err));
        Ref<BitMatrix> copy(new BitMatrix(width, height, err));
        copy->copyOf(source, err);
        ASSERT_EQ(err.getErrorCode(), 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // In the second pass the bytes are already inverted, so both colour versions of
                // the picture go through the copy.
                ASSERT_EQ(copy->get(x, y), bytes[static_cast<size_t>(y) * width + x] != 0);
            }
        }
    }
}

}  // namespace
}  // namespace bcode
