#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/BitArray.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"

namespace bcode {

// Binary image, one bit per module (0 white, 1 black), row-major in 32-bit
// words, bit x % 32 of word x / 32 holding column x, with lazily built runs of
// equal modules for the last few rows asked for. Packed bits take an eighth of
// the bytes one byte per module took: a picture of 8000 x 8000 pixels is an
// 8 MB matrix.
class BitMatrix : public Counted {
public:
    // Run lengths, starts and counts. 32 bits wide so that rows of any width,
    // 32,768 modules and more included, are described without overflow.
    using RunValue = int32_t;
    using Word = uint32_t;
    static constexpr int kWordBits = 32;

    BitMatrix(int dimension, ErrorHandler& err);
    BitMatrix(int width, int height, ErrorHandler& err);
    // Copies width x height module bytes; any non-zero byte becomes 1.
    BitMatrix(int width, int height, const unsigned char* data, ErrorHandler& err);

    // (Re)shapes the matrix to width x height white modules and drops the run
    // caches. Sizes below 1, or too large to address, are refused and leave
    // the matrix without storage.
    void init(int width, int height, ErrorHandler& err);

    int getWidth() const { return width_; }
    int getHeight() const { return height_; }

    // Module access is unchecked: callers keep 0 <= x < width, 0 <= y < height.
    bool get(int x, int y) const { return ((bits_[wordIndex(x, y)] >> (x & (kWordBits - 1))) & 1u) != 0; }
    void set(int x, int y) { bits_[wordIndex(x, y)] |= bitOf(x); }
    void unset(int x, int y) { bits_[wordIndex(x, y)] &= ~bitOf(x); }
    void setTo(int x, int y, bool black) {
        if (black) {
            set(x, y);
        } else {
            unset(x, y);
        }
    }
    // Columns x .. x + 7 from the low to the high bit of `modules`; x is a
    // multiple of 8 and x + 8 <= width (the caller checks both).
    void setEight(int x, int y, unsigned modules) {
        const int shift = x & (kWordBits - 1);
        Word& word = bits_[wordIndex(x, y)];
        word = (word & ~(Word{0xFF} << shift)) | (static_cast<Word>(modules & 0xFFu) << shift);
    }
    void flip(int x, int y) { bits_[wordIndex(x, y)] ^= bitOf(x); }
    void flipAll();

    void setRegion(int left, int top, int width, int height, ErrorHandler& err);
    void flipRegion(int left, int top, int width, int height, ErrorHandler& err);

    // Copies row y into `row` (one byte per module) and returns it; an empty
    // row or one shorter than the width is replaced by a new row of `width`
    // modules.
    Ref<BitArray> getRow(int y, Ref<BitArray> row);

    // Row y's packed words and the words from one row to the next, for walks
    // that test many modules: a module is then a shift of a word, where each
    // get() on a matrix behind a pointer costs the sanitizer build a dynamic
    // type check.
    const Word* rowWords(int y) const { return bits_.data() + static_cast<size_t>(y) * rowWords_; }
    size_t wordsPerRow() const { return static_cast<size_t>(rowWords_); }
    static bool moduleOf(const Word* words, int x) { return ((words[x >> 5] >> (x & (kWordBits - 1))) & 1u) != 0; }
    // Run walks over a row's words, a word at a time rather than a module at
    // a time. `colour` is 0 (white) or 1 (black).
    // The first column in [x, end) whose module is not `colour`; end if none.
    static int runEnd(const Word* words, int x, int end, Word colour) {
        const Word flip = colour != 0 ? ~Word{0} : Word{0};
        while (x < end) {
            const Word differ = (words[x >> 5] ^ flip) & (~Word{0} << (x & (kWordBits - 1)));
            if (differ != 0) {
                const int found = (x & ~(kWordBits - 1)) + std::countr_zero(differ);
                if (found < end) {
                    return found;
                }
                return end;
            }
            x = (x & ~(kWordBits - 1)) + kWordBits;
        }
        return end;
    }
    // The first column of the run of `colour` that ends at column x
    // (inclusive), x's module being `colour`: the smallest s with columns
    // s .. x all of that colour.
    static int runStart(const Word* words, int x, Word colour) {
        const Word flip = colour != 0 ? ~Word{0} : Word{0};
        int index = x >> 5;
        const int bit = x & (kWordBits - 1);
        // Bits below x's in its word.
        Word differ = bit == 0 ? Word{0} : (words[index] ^ flip) & (~Word{0} >> (kWordBits - bit));
        while (differ == 0) {
            if (index == 0) {
                return 0;
            }
            --index;
            differ = words[index] ^ flip;
        }
        return index * kWordBits + (kWordBits - std::countl_zero(differ));
    }

    // Bytes the modules take (the packed words), for the memory checks.
    size_t storageBytes() const { return bits_.size() * sizeof(Word); }

    // Becomes a copy of `other` (size and modules).
    // A matrix of the other's size keeps its storage: an inverted copy costs
    // one matrix, not two at once.
    void copyOf(Ref<BitMatrix> other, ErrorHandler& err);

    // Run caches, allocated by initRunCaches() (or by the first query). A row's
    // runs are computed when it is asked for and describe the row as it was
    // then: finish writing the matrix before asking for runs. Only the runs of
    // the last few rows asked for are kept (kRunRowSlots rows, one slot per
    // row number modulo that count), so the caches take a few rows' worth of
    // memory whatever the picture's height; a row asked for again after its
    // slot was taken is counted again from the same modules. The pointers a
    // query returns stay valid until the runs of another row are asked for,
    // which is how every finder walks them: one row at a time.
    void initRunCaches();
    RunValue getRunCount(int y);
    RunValue* getRunLengths(int y);
    RunValue* getRunStarts(int y);
    // Rows whose runs a matrix keeps at once.
    static constexpr int kRunRowSlots = 8;
    bool rowStartsWhite(int y) const { return !get(0, y); }
    // Bytes the run caches hold now (every slot's entries), for the memory
    // checks: a few rows' worth, whatever the height.
    size_t runCacheBytes() const;

private:
    bool checkRegion(int left, int top, int width, int height, ErrorHandler& err) const;

    size_t wordIndex(int x, int y) const { return static_cast<size_t>(y) * rowWords_ + static_cast<size_t>(x >> 5); }
    static Word bitOf(int x) { return Word{1} << (x & (kWordBits - 1)); }
    // The last word's bits of columns past the width, which stay 0.
    Word lastWordMask() const;

    int width_;
    int height_;
    // Words per row.
    int rowWords_;
    // One cached row: its number (-1 for none), run count, lengths and
    // starts, each `width_` entries once the slot is first used.
    struct RunRow {
        int row = -1;
        RunValue count = 0;
        std::vector<RunValue> lengths;
        std::vector<RunValue> starts;
    };
    RunRow& runRow(int y);
    void buildRowRuns(int y, RunRow& slot);

    std::vector<RunRow> runRows_;
    std::vector<Word> bits_;
    bool runCachesAllocated_;
};

}  // namespace bcode
