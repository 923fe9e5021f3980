/*
 * Keeps the bytes in one std::string and casts callers' int positions and lengths to size_t.
 */
#include "barcode/core/common/String.h"

#include <stdexcept>

namespace bcode {

String::String(int capacity) {
    // Casting a negative capacity to size_t would give a huge value and make reserve throw.
    if (capacity > 0) {
        text_.reserve(static_cast<size_t>(capacity));
    }
}

String::String(const std::string& text) : text_(text) {}

void String::append(const std::string& text) { text_.append(text); }

void String::append(char c) { text_.push_back(c); }

char String::charAt(int i) const { return text_[static_cast<size_t>(i)]; }

const std::string& String::getText() const { return text_; }

int String::size() const { return static_cast<int>(text_.size()); }

Ref<String> String::substring(int i) const {
    // The sign is tested first, so the cast never sees a negative position.
    if (i < 0 || static_cast<size_t>(i) > text_.size()) {
        throw std::out_of_range("bcode::String::substring: position past the end");
    }
    return Ref<String>(new String(text_.substr(static_cast<size_t>(i))));
}

}  // namespace bcode
