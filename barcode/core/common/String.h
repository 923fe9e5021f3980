#pragma once

#include <string>

#include "barcode/core/common/Counted.h"
#include "barcode/core/common/Ref.h"

namespace bcode {

// Counted byte string: decoded text travels between stages in one of these.
// It holds bytes in the symbol's own encoding; nothing here converts them.
class String : public Counted {
public:
    // An empty string with room for `capacity` bytes.
    explicit String(int capacity);
    explicit String(const std::string& text);

    void append(const std::string& text);
    void append(char c);
    // Byte at position i; i must lie inside the text.
    char charAt(int i) const;
    const std::string& getText() const;
    int size() const;
    // A new string from position i to the end; i equal to the length gives an
    // empty string, beyond it std::out_of_range is thrown.
    Ref<String> substring(int i) const;

private:
    std::string text_;
};

}  // namespace bcode
