// The toolkit's wide string: UTF-16 text with an inline buffer for short
// texts. A text of up to 62 units lives in the string itself; a longer one in
// a block of the C heap of (length + 1) units. The text is always
// terminated; an empty string is the inline buffer holding 0. Allocation
// failures are not reported: the string then keeps its old text.
#pragma once

#include <cstdint>

namespace UiLib {

class CUIString {
 public:
  static constexpr int kInlineUnits = 64;
  static constexpr int kMaxInlineLength = 62;
  // What Format keeps of its output.
  static constexpr int kMaxFormatLength = 63;

  CUIString();
  // `length` < 0: the whole text; a length beyond the text's end stops at it.
  CUIString(const char16_t* text, int length = -1);
  CUIString(const CUIString& other);
  ~CUIString();

  CUIString& operator=(const CUIString& other);
  CUIString& operator=(const char16_t* text);

  // A null text empties the string.
  void Assign(const char16_t* text);
  // The first n units of the text (n < 0: all of it; a null text counts as
  // empty). A heap block long enough for n units is kept.
  void AssignN(const char16_t* text, int n);
  void Append(const char16_t* text);

  CUIString& operator+=(const char16_t* text);
  CUIString& operator+=(const CUIString& text);
  CUIString& operator+=(char16_t unit);
  CUIString operator+(const char16_t* text) const;
  CUIString operator+(const CUIString& text) const;
  CUIString operator+(char16_t unit) const;

  const char16_t* GetData() const { return data_; }
  operator const char16_t*() const { return data_; }
  // Unchecked, as an array is.
  char16_t operator[](int index) const { return data_[index]; }
  int GetLength() const;
  bool IsEmpty() const { return data_[0] == 0; }
  void Empty();
  // True while the text lives in the inline buffer.
  bool IsInline() const { return data_ == buffer_; }

  // < 0, 0 or > 0 as the text sorts before, equal to or after `text` by unit
  // value; a null text counts as empty.
  int Compare(const char16_t* text) const;
  bool operator==(const char16_t* text) const { return Compare(text) == 0; }
  bool operator!=(const char16_t* text) const { return Compare(text) != 0; }
  bool operator<(const char16_t* text) const { return Compare(text) < 0; }

  // Lower-cases the ASCII letters A to Z.
  void MakeLower();

  CUIString Left(int n) const;
  CUIString Mid(int pos, int n = -1) const;
  CUIString Right(int n) const;

  // The index of the first `sub` at or after `start`, -1 when there is none
  // or `start` lies outside 0..length.
  int Find(const char16_t* sub, int start = 0) const;
  // The index of the first `unit` from the start, or -1.
  int Find(char16_t unit) const;
  int ReverseFindBackslash() const;
  // Replaces every `from` by `to`, searching on after each replacement;
  // answers the number of replacements (0 for an empty `from`).
  int Replace(const char16_t* from, const char16_t* to);

  // Replaces the text with string `id` of the resource module's string
  // tables (the process's language first); false, text unchanged, when the
  // string is missing.
  bool LoadString(uint32_t id);

  // printf-style formatting (base/text), keeping at most 63 units of the
  // output; answers the length.
  int Format(const char16_t* format, ...);
  // The same without the limit.
  int FormatLong(const char16_t* format, ...);

 private:
  // Holds `text` (n units, not aliasing this string) as the new text.
  void store(const char16_t* text, int n);

  char16_t* data_;
  char16_t buffer_[kInlineUnits];
};

// Whether two texts hold the same units (a null text counts as empty), with
// no string made of either: names are compared this way wherever a control
// is asked for an interface or given an attribute.
bool SameText(const char16_t* a, const char16_t* b);

}  // namespace UiLib
