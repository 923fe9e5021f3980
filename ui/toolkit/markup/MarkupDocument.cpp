/*
 * Parses UTF-8 markup into a tree of elements that refer to one UTF-16 buffer by offset. The
 * parser works in place: it decodes entities inside the buffer and writes zeros over delimiters,
 * so names, values and data become terminated strings without copies. ParseUtf8() fills the buffer
 * and lets parseElements() recurse through the levels; only after the whole text has parsed does a
 * second pass index the attributes from the zeros left behind. Element 0 is a placeholder, so
 * index 0 means "none" and the root is element 1. A failed parse keeps its error text but no tree.
 */
#include "ui/toolkit/markup/MarkupDocument.h"

#include <locale.h>
#include <wctype.h>

#include <cstring>
#include <string_view>

#include "support/TextConv.h"

namespace UiLib {

namespace {

constexpr char16_t kExpectedStartTag[] = u"Expected start tag";
constexpr char16_t kErrorParsingName[] = u"Error parsing element name";
constexpr char16_t kExpectedStartTagClosing[] = u"Expected start-tag closing";
constexpr char16_t kExpectedEndTagStart[] = u"Expected end-tag start";
constexpr char16_t kUnmatchedClosingTag[] = u"Unmatched closing tag";
constexpr char16_t kErrorParsingAttributes[] = u"Error while parsing attributes";
constexpr char16_t kExpectedAttributeValue[] = u"Expected attribute value";
constexpr char16_t kErrorParsingAttributeString[] = u"Error while parsing attribute string";
constexpr char16_t kNestingTooDeep[] = u"Element nesting too deep";
constexpr char16_t kMarkupTooLarge[] = u"Markup larger than 4 MiB";

struct Entity {
  std::u16string_view name;  // after the '&', with its ';'
  char16_t character;
};
// Only these five are decoded; an unknown or numeric reference stays in the text as written.
constexpr Entity kEntities[] = {
    {u"amp;", u'&'}, {u"lt;", u'<'}, {u"gt;", u'>'}, {u"quot;", u'"'}, {u"apos;", u'\''},
};

// Letters and digits as the wide-character classification of a Unicode
// locale knows them; surrogate halves are neither.
locale_t classificationLocale() {
  // Created once and kept for the life of the process. If it cannot be created, isNameChar()
  // refuses every unit from 0x80 up.
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return locale;
}

}  // namespace

CMarkupDocumentUI::CMarkupDocumentUI() {
  errorMessage_[0] = 0;
  errorLocation_[0] = 0;
}

// The error buffers are left alone, because ParseUtf8() clears the tree after a failure and the
// caller still needs the message.
void CMarkupDocumentUI::Clear() {
  text_.clear();
  text_.shrink_to_fit();
  length_ = 0;
  elements_.clear();
  elements_.shrink_to_fit();
  attributes_.clear();
  attributes_.shrink_to_fit();
}

CMarkupNodeUI CMarkupDocumentUI::RootNode() { return elements_.size() > 1 ? CMarkupNodeUI(this, 1) : CMarkupNodeUI(); }

bool CMarkupDocumentUI::ParseUtf8(const void* bytes, size_t count) {
  Clear();
  errorMessage_[0] = 0;
  errorLocation_[0] = 0;
  auto* at = static_cast<const unsigned char*>(bytes);
  if (!at) count = 0;
  // The limit counts the bytes as given, byte order mark included. SIZE_MAX stands for "no
  // position" and leaves the error location empty.
  if (count > kMaxMarkupBytes) return setError(kMarkupTooLarge, SIZE_MAX);
  if (count > 2 && at[0] == 0xEF && at[1] == 0xBB && at[2] == 0xBF) {
    at += 3;
    count -= 3;
  }
  std::u16string converted = support::utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(at), count));
  // Zero is the terminator inside the buffer, so the text ends at the first one it contains.
  length_ = std::u16string_view(converted).find(u'\0');
  if (length_ == std::u16string_view::npos) length_ = converted.size();
  text_.assign(converted.begin(), converted.begin() + static_cast<ptrdiff_t>(length_));
  text_.push_back(0);
  // Each element takes a '<' of the text, so offsets and counts fit 32 bits
  // only for texts below 4 Gi units.
  if (length_ >= UINT32_MAX) {
    // The error is set before Clear(), since its location is copied out of the text.
    setError(kExpectedStartTag, 0);
    Clear();
    return false;
  }
  elements_.push_back(Element{});
  size_t p = 0;
  if (!parseElements(p, 0, 1)) {
    Clear();
    return false;
  }
  for (size_t i = 1; i < elements_.size(); ++i) indexAttributes(elements_[i]);
  attributes_.shrink_to_fit();
  return true;
}

// In <a x="1"> the parser leaves zeros after a, x and 1, so the name is found at offset 3 and the
// value at 6. Attributes beyond kMaxAttributes are left out without an error.
void CMarkupDocumentUI::indexAttributes(Element& element) {
  element.firstAttribute = static_cast<uint32_t>(attributes_.size());
  element.attributeCount = 0;
  const char16_t* text = text_.data();
  const size_t end = element.data;
  size_t p = element.name;
  auto skipBlanks = [&] {
    while (p < end && text[p] <= u' ') ++p;
  };
  // Past the name and its terminator; names and values end with 0 where the
  // parser stopped them.
  while (p < end && text[p]) ++p;
  ++p;
  while (element.attributeCount < CMarkupNodeUI::kMaxAttributes) {
    skipBlanks();
    if (p >= end || text[p] == u'>') return;
    const size_t name = p;
    while (p < end && text[p]) ++p;
    ++p;
    skipBlanks();
    if (p >= end || text[p] != u'"') return;
    const size_t value = ++p;
    while (p < end && text[p]) ++p;
    ++p;
    attributes_.push_back(Attribute{static_cast<uint32_t>(name), static_cast<uint32_t>(value)});
    ++element.attributeCount;
  }
}

// Zeros count as blanks too, so this also steps over terminators already written.
void CMarkupDocumentUI::skip(size_t& p) const {
  while (p < length_ && text_[p] <= u' ') ++p;
}

bool CMarkupDocumentUI::isNameChar(char16_t c) const {
  if (c == u'_' || c == u':') return true;
  if (c < 0x80) return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  const locale_t locale = classificationLocale();
  return locale && (::iswalpha_l(c, locale) || ::iswdigit_l(c, locale));
}

// Growing may move all elements, which is why parseElements() keeps indexes and not references. A
// capacity of 500 grows to 1250.
uint32_t CMarkupDocumentUI::newElement() {
  if (elements_.size() == elements_.capacity()) {
    const size_t capacity = elements_.capacity();
    elements_.reserve(capacity + capacity / 2 + 500);
  }
  elements_.push_back(Element{});
  return static_cast<uint32_t>(elements_.size() - 1);
}

// Returns false so that callers can return it directly. Both strings are cut to their buffers, and
// the location also stops at a zero the parser has written.
bool CMarkupDocumentUI::setError(const char16_t* message, size_t position) {
  size_t n = 0;
  for (; message[n] && n < kErrorMessageUnits - 1; ++n) errorMessage_[n] = message[n];
  errorMessage_[n] = 0;
  n = 0;
  if (position != SIZE_MAX)
    for (; position + n < length_ && text_[position + n] && n < kErrorLocationUnits - 1; ++n)
      errorLocation_[n] = text_[position + n];
  errorLocation_[n] = 0;
  return false;
}

// Leaves p on the terminator, or at the end of the text, and returns where the decoded data ends.
// For a&amp;b" that is 3 units in, with p at 7. Decoding is a single pass, so &amp;lt; gives &lt;
// and not <.
size_t CMarkupDocumentUI::parseData(size_t& p, char16_t terminator) {
  size_t write = p;
  while (p < length_ && text_[p] != terminator) {
    if (text_[p] == u'&') {
      const std::u16string_view rest(text_.data() + p + 1, length_ - p - 1);
      bool decoded = false;
      for (const Entity& entity : kEntities) {
        if (rest.substr(0, entity.name.size()) != entity.name) continue;
        text_[write++] = entity.character;
        p += 1 + entity.name.size();
        decoded = true;
        break;
      }
      if (decoded) continue;
    }
    text_[write++] = text_[p++];
  }
  // Decoded entities shrank the text: what lies between is blanked.
  for (size_t i = write; i < p; ++i) text_[i] = u' ';
  return write;
}

bool CMarkupDocumentUI::parseAttributes(size_t& p) {
  // The character is left in place because the caller still tests it, and then ends the name
  // itself.
  if ((text_[p] == u'/' && text_[p + 1] == u'>') || text_[p] == u'>') return true;
  text_[p] = 0;  // ends the element's name
  for (;;) {
    skip(p);
    if (atEnd(p) || text_[p] == u'>' || text_[p] == u'/') return true;
    while (isNameChar(text_[p])) ++p;
    const size_t nameEnd = p;
    skip(p);
    if (text_[p] != u'=') return setError(kErrorParsingAttributes, p);
    // The blank goes in before the zero: in x="1" the name ends at the '=' itself, and the
    // terminator must win. In x = "1" the blank remains for indexAttributes() to skip.
    text_[p] = u' ';
    text_[nameEnd] = 0;
    skip(p);
    if (text_[p] != u'"') return setError(kExpectedAttributeValue, p);
    ++p;
    const size_t write = parseData(p, u'"');
    if (atEnd(p)) return setError(kErrorParsingAttributeString, p);
    text_[write] = 0;
    // After decoding, the zero lies before the closing quote. A quote left there would be read as
    // the start of the next attribute's name.
    if (write != p) text_[p] = u' ';
    ++p;
  }
}

// Handles one level of siblings per call and stops at the parent's end tag without consuming it;
// the caller checks that tag.
bool CMarkupDocumentUI::parseElements(size_t& p, uint32_t parent, int depth) {
  skip(p);
  uint32_t previous = 0;  // the previous element of this level
  for (;;) {
    // The text may end while the root or one of its direct children is still open; further down
    // that is an error.
    if (atEnd(p) && parent <= 1) return true;
    skip(p);
    if (text_[p] != u'<') return setError(kExpectedStartTag, p);
    if (text_[p + 1] == u'/') return true;  // the parent's end tag
    text_[p++] = 0;
    skip(p);
    if (text_[p] == u'!' || text_[p] == u'?') {
      const char16_t mark = text_[p] == u'!' ? u'-' : u'?';
      while (!atEnd(p) && !(text_[p] == mark && text_[p + 1] == u'>')) ++p;
      if (!atEnd(p)) p += 2;
      skip(p);
      continue;
    }
    skip(p);
    // Tested before the element is created, which also bounds the recursion.
    if (depth > kMaxNesting) return setError(kNestingTooDeep, p);
    const uint32_t index = newElement();
    elements_[index].name = static_cast<uint32_t>(p);
    elements_[index].parent = parent;
    if (previous)
      elements_[previous].next = index;
    else if (parent)
      elements_[parent].child = index;

    const size_t nameStart = p;
    while (isNameChar(text_[p])) ++p;
    if (atEnd(p)) return setError(kErrorParsingName, p);
    const size_t nameEnd = p;
    if (!parseAttributes(p)) return false;
    skip(p);
    if (text_[p] == u'/' && text_[p + 1] == u'>') {
      elements_[index].data = static_cast<uint32_t>(p);
      text_[p] = 0;
      p += 2;
      text_[nameEnd] = 0;
    } else {
      if (text_[p] != u'>') return setError(kExpectedStartTagClosing, p);
      ++p;
      // Without attributes nameEnd is the '>' itself, so it may be overwritten only after the test
      // above.
      text_[nameEnd] = 0;
      elements_[index].data = static_cast<uint32_t>(p);
      const size_t dataEnd = parseData(p, u'<');
      if (atEnd(p)) {
        text_[dataEnd] = 0;
        if (parent <= 1) return true;
        return setError(kExpectedEndTagStart, p);
      }
      if (text_[p + 1] != u'/' && !parseElements(p, index, depth + 1)) return false;
      if (!atEnd(p) && text_[p] == u'<' && text_[p + 1] == u'/') {
        // Ending the data waits until here: with no entity decoded, dataEnd is the '<' that the
        // tests above still read.
        text_[dataEnd] = 0;
        text_[p] = 0;
        p += 2;
        skip(p);
        const size_t nameLength = nameEnd - nameStart;
        // Compares exact units, case included. The '>' required afterwards rejects </ab> as the
        // end of <a>.
        if (length_ - p < nameLength ||
            std::memcmp(text_.data() + p, text_.data() + nameStart, nameLength * sizeof(char16_t)) != 0)
          return setError(kUnmatchedClosingTag, p);
        p += nameLength;
        skip(p);
        if (text_[p] != u'>') return setError(kUnmatchedClosingTag, p);
        ++p;
      } else {
        text_[dataEnd] = 0;
      }
    }
    skip(p);
    previous = index;
  }
}

}  // namespace UiLib
