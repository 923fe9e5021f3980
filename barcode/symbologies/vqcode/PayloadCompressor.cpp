/*
 * Rewrites text from one alphabet into another by way of bytes, streaming digits through a small
 * accumulator. registerAlphabet fills the per-base tables that encode and decode look up, and the
 * constructor loads the two bases in use. expandAlphanumeric chains encode in base 45 with decode
 * in base 82; byte 0 carries the number of leading zero digits between them.
 */
#include "barcode/symbologies/vqcode/PayloadCompressor.h"

#include <algorithm>

#include "barcode/core/common/Diagnostics.h"

namespace bcode {
namespace vqcode {

namespace {

const char kAlphanumericAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
const char kUrlAlphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!#$&'()*+,/:;=?@-._~";

constexpr unsigned kMaxLeadingZeros = 255;

}  // namespace

PayloadCompressor::PayloadCompressor() {
    registerAlphabet(kAlphanumericBase, kAlphanumericAlphabet);
    registerAlphabet(kUrlBase, kUrlAlphabet);
}

int PayloadCompressor::registerAlphabet(int base, const std::string& alphabet) {
    if (base < 0 || base >= kBases || static_cast<int>(alphabet.size()) != base) {
        return -1;
    }
    // Both tables are built locally and moved in only once no duplicate was found, so a failed
    // call leaves an earlier alphabet for this base intact.
    std::map<int, char> forward;
    std::map<char, int> backward;
    for (int i = 0; i < base; ++i) {
        const char c = alphabet[static_cast<size_t>(i)];
        if (!backward.emplace(c, i).second) {
            return -2;
        }
        forward.emplace(i, c);
    }
    digitToChar[static_cast<size_t>(base)] = std::move(forward);
    charToDigit[static_cast<size_t>(base)] = std::move(backward);
    ready[static_cast<size_t>(base)] = 1;
    return 0;
}

int PayloadCompressor::encode(int base, const std::string& in, std::vector<uint8_t>& out) const {
    if (base < 0 || base >= kBases || ready[static_cast<size_t>(base)] == 0) {
        return 1;
    }
    const std::map<char, int>& digits = charToDigit[static_cast<size_t>(base)];
    std::vector<int> values;
    values.reserve(in.size());
    for (char c : in) {
        auto it = digits.find(c);
        if (it == digits.end()) {
            return -1;
        }
        values.push_back(it->second);
    }
    // The accumulator stays below 256 between digits, so acc * base + digit
    // fits easily.
    unsigned acc = 0;
    // Leading zeros would leave the accumulator at 0 and vanish, so they are counted apart.
    unsigned zeros = 0;
    bool seen = false;
    std::vector<uint8_t> bytes;
    for (int d : values) {
        if (d == 0 && !seen) {
            ++zeros;
            continue;
        }
        seen = true;
        // "ABC" in base 45 is 10, 11, 12: 10 * 45 + 11 = 461 emits 205 and keeps 1, then 1 * 45 +
        // 12 = 57 remains.
        acc = acc * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        while (acc >= 256) {
            bytes.push_back(static_cast<uint8_t>(acc & 255));
            acc >>= 8;
        }
    }
    if (zeros > kMaxLeadingZeros) {
        return -2;
    }
    // Zero here means that no nonzero digit came, since the accumulator never falls back to 0
    // after one.
    if (acc != 0) {
        bytes.push_back(static_cast<uint8_t>(acc));
    }
    // Pushed last so that the reversal makes it byte 0. "ABC" ends as 0, 57, 205, and empty text
    // as a single 0.
    bytes.push_back(static_cast<uint8_t>(zeros));
    std::reverse(bytes.begin(), bytes.end());
    out = std::move(bytes);
    return 0;
}

// Runs encode backwards: its final remainder is the first byte read, so digits appear last to
// first. An empty byte list gives empty text, and `out` is written only on success.
int PayloadCompressor::decode(int base, const std::vector<uint8_t>& in, std::string& out) const {
    if (base < 0 || base >= kBases || ready[static_cast<size_t>(base)] == 0) {
        return 1;
    }
    const std::map<int, char>& chars = digitToChar[static_cast<size_t>(base)];
    std::vector<unsigned> digits;
    unsigned acc = 0;
    const unsigned b = static_cast<unsigned>(base);
    for (size_t k = 1; k < in.size(); ++k) {
        acc = acc * 256 + in[k];
        // Keeps the accumulator below the base between bytes. In base 82, 0, 57, 205 gives 57 *
        // 256 + 205 = 14797, which yields digits 37, 16 and 2.
        while (acc >= b) {
            digits.push_back(acc % b);
            acc /= b;
        }
    }
    if (acc != 0) {
        digits.push_back(acc);
    }
    std::string text;
    text.reserve(digits.size() + (in.empty() ? 0 : in[0]));
    for (unsigned d : digits) {
        auto it = chars.find(static_cast<int>(d));
        if (it == chars.end()) {
            return -1;
        }
        text.push_back(it->second);
    }
    if (!in.empty()) {
        auto zero = chars.find(0);
        if (zero == chars.end()) {
            return -1;
        }
        // Added at the end because the reversal below turns them into leading characters.
        text.append(in[0], zero->second);
    }
    std::reverse(text.begin(), text.end());
    out = std::move(text);
    return 0;
}

// Empty text passes.
bool PayloadCompressor::isAllInAlphabet(const std::string& text) const {
    const std::map<char, int>& digits = charToDigit[kAlphanumericBase];
    return std::all_of(text.begin(), text.end(), [&](char c) { return digits.count(c) != 0; });
}

// "ABC" becomes "2gB". Empty input also gives an empty string, so the result alone does not tell
// failure from nothing to expand.
std::string PayloadCompressor::expandAlphanumeric(const std::string& text) const {
    std::vector<uint8_t> bytes;
    int r = encode(kAlphanumericBase, text, bytes);
    if (r != 0) {
        diagnostic("compress.encode err! ret = %d\n", r);
        return std::string();
    }
    std::string expanded;
    r = decode(kUrlBase, bytes, expanded);
    if (r != 0) {
        diagnostic("compress.decode err! ret = %d\n", r);
        return std::string();
    }
    return expanded;
}

}  // namespace vqcode
}  // namespace bcode
