#include <gtest/gtest.h>

#include <string>

#include "barcode/core/common/TextCharset.h"
#include "barcode/testing/ReferenceSymbols.h"

using bcode::common::detectTextCharset;

namespace {

std::string guess(const std::string& bytes) { return detectTextCharset(bytes.data(), bytes.size()); }

// Text in a given encoding, produced by an independent converter.
std::string encodeWithPython(const std::string& utf8, const char* codec) {
    const bcode::testing::ToolRun run = bcode::testing::runTool(
        {"/usr/bin/python3", "-c", std::string("import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('utf-8').encode('") +
                                       codec + "'))"},
        utf8);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

struct CharsetCase {
    const char* name;
    std::string bytes;
    const char* expected;
};

TEST(TextCharset, DecidesByTheFirstRuleThatHolds) {
    const CharsetCase cases[] = {
        // Empty input: the ISO branch does not decide, Shift JIS stays possible.
        {"empty", "", "SHIFT-JIS"},
        {"plain letters", "abc", "ISO8859-1"},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "A",
         "UTF-8"},
        {"two UTF-8 characters", "\xC3\xA9t\xC3\xA9", "UTF-8"},
        {"GB2312 pairs that are not UTF-8", "\xC4\xE3\xBA\xC3", "GB2312"},
        {"a Big5 pair with a low trail byte", "\xA4\x40", "BIG5"},
        {"a Shift JIS pair", "\x81\x40", "SHIFT-JIS"},
        // A lead byte without its trail rules Shift JIS out and sets no pair count.
        {"lone E9", "\xE9", "ISO8859-1"},
        // FE is no Shift JIS, GB2312 or Big5 lead, but a GBK one.
        {"GBK pair", "\xFE\x50", "GBK"},
        {"no character set fits", "\x85\xFF", "ANY"},
    };
    for (const CharsetCase& c : cases) {
        EXPECT_EQ(guess(c.bytes), c.expected) << c.name;
    }
}

TEST(TextCharset, RecognisesTextFromAnIndependentEncoder) {
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9"
                                 "\xE3\x83\x88";  // 日本語のテキスト
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95\xE6\x96\x87\xE6\x9C\xAC";  // 中文测试文本
    EXPECT_EQ(guess(japanese), "UTF-8");
    EXPECT_EQ(guess(chinese), "UTF-8");
    EXPECT_EQ(guess(encodeWithPython(japanese, "shift_jis")), "SHIFT-JIS");
    EXPECT_EQ(guess(encodeWithPython(chinese, "gb2312")), "GB2312");
    EXPECT_EQ(guess(encodeWithPython("caf\xC3\xA9 cr\xC3\xA8me", "latin-1")), "ISO8859-1");
}

TEST(TextCharset, NullInputIsEmpty) { EXPECT_EQ(detectTextCharset(nullptr, 5), "SHIFT-JIS"); }

}  // namespace
