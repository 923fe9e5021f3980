/*
 * Holds UTF-16 text in either the inline buffer or a heap block, with data_ pointing at whichever
 * is in use. Assignment, formatting and replacement end in store, which picks the storage by
 * length; Append extends the text by itself under the same limit. No length or capacity is kept,
 * so the terminator is the only record of the length and has to be in place after each change. The
 * substring and search methods read data_ and leave the text alone.
 */
#include "ui/toolkit/core/UIString.h"

#include "ui/toolkit/core/ResourceModule.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/text/WideFormat.h"
#include "support/TextConv.h"

namespace UiLib {

namespace {

// Units of `text` up to its terminator, at most `limit` when limit >= 0.
int unitCount(const char16_t* text, int limit) {
  if (!text) return 0;
  int n = 0;
  while ((limit < 0 || n < limit) && text[n]) ++n;
  return n;
}

}  // namespace

CUIString::CUIString() : data_(buffer_) { buffer_[0] = 0; }

CUIString::CUIString(const char16_t* text, int length) : CUIString() { AssignN(text, length); }

// Starting from the default constructor points data_ at this object's own buffer; a memberwise
// copy would leave it pointing into other.
CUIString::CUIString(const CUIString& other) : CUIString() { AssignN(other.data_, -1); }

CUIString::~CUIString() {
  if (!IsInline()) std::free(data_);
}

CUIString& CUIString::operator=(const CUIString& other) {
  if (this != &other) AssignN(other.data_, -1);
  return *this;
}

CUIString& CUIString::operator=(const char16_t* text) {
  Assign(text);
  return *this;
}

void CUIString::Assign(const char16_t* text) {
  if (!text) {
    Empty();
    return;
  }
  AssignN(text, -1);
}

void CUIString::AssignN(const char16_t* text, int n) {
  n = unitCount(text, n);
  // A text taken from this string itself is copied out before the storage changes.
  if (n > 0 && text >= data_ && text <= data_ + GetLength()) {
    const std::u16string copy(text, static_cast<size_t>(n));
    store(copy.data(), n);
    return;
  }
  store(text, n);
}

void CUIString::store(const char16_t* text, int n) {
  if (n <= kMaxInlineLength) {
    if (!IsInline()) std::free(data_);
    data_ = buffer_;
  } else if (IsInline() || GetLength() < n) {
    // The old length is the only known lower bound on the block's size. After 100 units and then
    // 80, the block still has room for 100, but assigning 90 allocates anew because GetLength()
    // answers 80.
    auto* block = static_cast<char16_t*>(std::malloc((static_cast<size_t>(n) + 1) * sizeof(char16_t)));
    if (!block) return;
    // The old block goes only after the new one exists, so a failed malloc leaves the old text
    // whole.
    if (!IsInline()) std::free(data_);
    data_ = block;
  }
  if (n > 0) std::memcpy(data_, text, static_cast<size_t>(n) * sizeof(char16_t));
  data_[n] = 0;
}

void CUIString::Append(const char16_t* text) {
  const int added = unitCount(text, -1);
  if (added == 0) return;
  const int length = GetLength();
  if (text >= data_ && text <= data_ + length) {
    const std::u16string copy(text, static_cast<size_t>(added));
    // The copy lies outside this string, so the nested call takes the ordinary path; without it,
    // realloc could move or free the units being read.
    Append(copy.c_str());
    return;
  }
  // Added in 64 bits, as the int sum could overflow before the comparison.
  if (static_cast<int64_t>(length) + added > INT32_MAX - 1) return;
  const int combined = length + added;
  // A combined length of 62 or less means the current text is inline too, so the buffer has the
  // room. For example, 60 + 3 = 63 units move to a heap block of 64.
  if (combined > kMaxInlineLength) {
    const size_t bytes = (static_cast<size_t>(combined) + 1) * sizeof(char16_t);
    if (IsInline()) {
      auto* block = static_cast<char16_t*>(std::malloc(bytes));
      if (!block) return;
      std::memcpy(block, buffer_, static_cast<size_t>(length) * sizeof(char16_t));
      data_ = block;
    } else {
      auto* block = static_cast<char16_t*>(std::realloc(data_, bytes));
      if (!block) return;
      data_ = block;
    }
  }
  std::memcpy(data_ + length, text, static_cast<size_t>(added) * sizeof(char16_t));
  data_[combined] = 0;
}

CUIString& CUIString::operator+=(const char16_t* text) {
  Append(text);
  return *this;
}

CUIString& CUIString::operator+=(const CUIString& text) {
  Append(text.data_);
  return *this;
}

CUIString& CUIString::operator+=(char16_t unit) {
  const char16_t text[2] = {unit, 0};
  Append(text);
  return *this;
}

CUIString CUIString::operator+(const char16_t* text) const {
  CUIString result(*this);
  result.Append(text);
  return result;
}

CUIString CUIString::operator+(const CUIString& text) const { return *this + text.data_; }

CUIString CUIString::operator+(char16_t unit) const {
  CUIString result(*this);
  result += unit;
  return result;
}

int CUIString::GetLength() const { return static_cast<int>(support::u16len(data_)); }

void CUIString::Empty() {
  if (!IsInline()) std::free(data_);
  data_ = buffer_;
  buffer_[0] = 0;
}

int CUIString::Compare(const char16_t* text) const {
  if (!text) text = u"";
  const char16_t* a = data_;
  while (*a && *a == *text) ++a, ++text;
  // The units widen to int, so the difference cannot overflow; "ab" against "abc" gives 0 - 99 =
  // -99.
  return static_cast<int>(*a) - static_cast<int>(*text);
}

bool SameText(const char16_t* a, const char16_t* b) {
  if (!a) a = u"";
  if (!b) b = u"";
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

void CUIString::MakeLower() {
  for (char16_t* p = data_; *p; ++p)
    if (*p >= u'A' && *p <= u'Z') *p = static_cast<char16_t>(*p - u'A' + u'a');
}

CUIString CUIString::Left(int n) const {
  const int length = GetLength();
  if (n < 0) n = 0;
  if (n > length) n = length;
  return CUIString(data_, n);
}

CUIString CUIString::Mid(int pos, int n) const {
  const int length = GetLength();
  if (pos < 0 || pos > length) return CUIString();
  // Compared with the remainder, since pos + n could overflow for a large n.
  if (n < 0 || n > length - pos) n = length - pos;
  if (n <= 0) return CUIString();
  return CUIString(data_ + pos, n);
}

CUIString CUIString::Right(int n) const {
  const int length = GetLength();
  if (n < 0) return CUIString();
  if (n > length) n = length;
  return CUIString(data_ + length - n, n);
}

int CUIString::Find(const char16_t* sub, int start) const {
  const int length = GetLength();
  if (!sub || start < 0 || start > length) return -1;
  const int subLength = unitCount(sub, -1);
  // An empty sub compares zero units and so matches at start, even when start equals the length.
  for (int i = start; i + subLength <= length; ++i)
    if (std::memcmp(data_ + i, sub, static_cast<size_t>(subLength) * sizeof(char16_t)) == 0) return i;
  return -1;
}

int CUIString::Find(char16_t unit) const {
  for (int i = 0; data_[i]; ++i)
    if (data_[i] == unit) return i;
  return -1;
}

int CUIString::ReverseFindBackslash() const {
  int found = -1;
  for (int i = 0; data_[i]; ++i)
    if (data_[i] == u'\\') found = i;
  return found;
}

int CUIString::Replace(const char16_t* from, const char16_t* to) {
  const int fromLength = unitCount(from, -1);
  if (fromLength == 0) return 0;
  const std::u16string replacement = to ? std::u16string(to) : std::u16string();
  std::u16string text(data_);
  int count = 0;
  size_t at = 0;
  while ((at = text.find(from, at, static_cast<size_t>(fromLength))) != std::u16string::npos) {
    text.replace(at, static_cast<size_t>(fromLength), replacement);
    // Stepping past the inserted text keeps a `to` that contains `from` from matching itself: "aa"
    // with "a" replaced by "ba" gives "baba" and a count of 2.
    at += replacement.size();
    ++count;
  }
  // Both from and to may point into this string, as data_ is untouched until here.
  if (count > 0 && text.size() < INT32_MAX) store(text.data(), static_cast<int>(text.size()));
  return count;
}

int CUIString::Format(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  // The output is complete before store changes data_, so an argument may be this string's own
  // text.
  std::u16string text = format ? base::vformatWide(format, args) : std::u16string();
  va_end(args);
  // The limit of 63 is one more than fits inline, so a result cut here lands in a heap block.
  if (text.size() > static_cast<size_t>(kMaxFormatLength)) text.resize(kMaxFormatLength);
  store(text.data(), static_cast<int>(text.size()));
  return GetLength();
}

int CUIString::FormatLong(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string text = format ? base::vformatWide(format, args) : std::u16string();
  va_end(args);
  if (text.size() >= INT32_MAX) return GetLength();
  store(text.data(), static_cast<int>(text.size()));
  return GetLength();
}

bool CUIString::LoadString(uint32_t id) {
  CUIString text;
  if (!LoadStringResource(id, text)) return false;
  *this = text;
  return true;
}

}  // namespace UiLib
