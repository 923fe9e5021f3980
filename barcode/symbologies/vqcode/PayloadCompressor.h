#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bcode {
namespace vqcode {

// The round code stores text in its alphanumeric mode, whose 45 characters
// have no lower case. To carry links, the decoded alphanumeric text is read
// as digits of base 45, packed into bytes and unpacked again as digits of
// base 82 over a URL-safe alphabet. The packing streams digits into bytes
// (it is not a plain change of base); encode and decode of one base are exact
// inverses, leading zero digits included.
class PayloadCompressor {
public:
    static constexpr int kUrlBase = 82;
    static constexpr int kAlphanumericBase = 45;

    // Registers the base-45 alphanumeric and the base-82 URL alphabets.
    PayloadCompressor();

    // 0 on success; -1 when the alphabet's length differs from base (or base
    // lies outside 0 .. 255); -2 when a character occurs twice.
    int registerAlphabet(int base, const std::string& alphabet);

    // Text over the base's alphabet to bytes: byte 0 counts the leading zero
    // digits, the rest is the packed value, most significant byte first.
    // 0 on success; 1 when the base has no alphabet; -1 for a character
    // outside it; -2 when the text starts with more than 255 zero digits.
    int encode(int base, const std::string& in, std::vector<uint8_t>& out) const;
    // The inverse: 0 on success; 1 when the base has no alphabet; -1 when a
    // digit has no character.
    int decode(int base, const std::vector<uint8_t>& in, std::string& out) const;

    // Whether every character is one of the 45 alphanumeric characters.
    bool isAllInAlphabet(const std::string& text) const;

    // The base-45 text rewritten in base 82; empty when it cannot be packed
    // (the failure goes to the diagnostic sink).
    std::string expandAlphanumeric(const std::string& text) const;

private:
    static constexpr int kBases = 256;

    std::array<std::map<int, char>, kBases> digitToChar;
    std::array<std::map<char, int>, kBases> charToDigit;
    std::array<uint8_t, kBases> ready{};
};

}  // namespace vqcode
}  // namespace bcode
