// A text field of an SDK object: setters copy the caller's zero-terminated
// UTF-16 text and ignore null, getters hand out the object's own copy, never
// null, valid until the next set or the object's end.
#pragma once

#include <string>

class RkWideText {
 public:
  RkWideText() = default;
  // Null gives the empty text.
  explicit RkWideText(const char16_t* text) { set(text); }

  // Null leaves the text as it was.
  void set(const char16_t* text) {
    if (text) m_text = text;
  }
  const char16_t* get() const { return m_text.c_str(); }
  const std::u16string& str() const { return m_text; }

 private:
  std::u16string m_text;
};
