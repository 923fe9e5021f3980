// The toolkit's own XML reader for window, theme and style markup. It takes
// the UTF-8 bytes of a file, converts them once to UTF-16 and parses that
// text in place into a flat table of elements: names, values and character
// data are terminated where they end, and entities are decoded where they
// stand. It understands elements, attributes with double-quoted values,
// character data and the five predefined entities, and skips comments,
// declarations and processing instructions; no namespaces, no DTD, no
// character references. Whitespace is kept as written. The first error
// ends the parse with a message and the text where it was found. Each
// element's attributes are listed once, as the parse ends, so that nodes
// read a document any number of times at no further cost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/toolkit/markup/MarkupNode.h"

namespace UiLib {

class CMarkupDocumentUI {
 public:
  // Elements nest at most this deep; a deeper one fails the parse ("Element
  // nesting too deep") instead of running the parser out of stack.
  static constexpr int kMaxNesting = 256;
  // A larger text fails the parse ("Markup larger than 4 MiB") before it is
  // converted: no skin's markup comes near it, and a small package can
  // inflate to hundreds of megabytes that the parse would multiply.
  static constexpr size_t kMaxMarkupBytes = 4 << 20;
  static constexpr int kErrorMessageUnits = 100;  // with the terminator
  static constexpr int kErrorLocationUnits = 50;

  CMarkupDocumentUI();
  CMarkupDocumentUI(const CMarkupDocumentUI&) = delete;
  CMarkupDocumentUI& operator=(const CMarkupDocumentUI&) = delete;
  ~CMarkupDocumentUI() = default;

  // Parses UTF-8 markup (a byte-order mark is skipped; text after a NUL
  // byte is not read). On failure the document is empty and the error
  // fields say why.
  bool ParseUtf8(const void* bytes, size_t count);
  // Frees the text and the elements (the error fields stay).
  void Clear();
  // The first top-level element, or an invalid node when there is none.
  CMarkupNodeUI RootNode();

  const char16_t* GetLastErrorMessage() const { return errorMessage_; }
  const char16_t* GetLastErrorLocation() const { return errorLocation_; }

 private:
  friend class CMarkupNodeUI;

  // Offsets are character offsets into the text; indexes are element indexes
  // (0 is a placeholder, so 0 also means "none").
  struct Element {
    uint32_t name;
    uint32_t child;
    uint32_t next;
    uint32_t parent;
    uint32_t data;  // the character data; for an empty element its '/'
    uint32_t firstAttribute;  // the element's first entry of attributes_
    uint32_t attributeCount;  // at most CMarkupNodeUI::kMaxAttributes
  };
  struct Attribute {
    uint32_t name;
    uint32_t value;
  };

  bool atEnd(size_t p) const { return p >= length_; }
  void skip(size_t& p) const;
  bool isNameChar(char16_t c) const;
  uint32_t newElement();
  bool parseElements(size_t& p, uint32_t parent, int depth);
  bool parseAttributes(size_t& p);
  // Decodes text up to `terminator` (or the end) in place; answers the
  // position after the decoded units, where the caller terminates it.
  size_t parseData(size_t& p, char16_t terminator);
  bool setError(const char16_t* message, size_t position);
  // Fills the element's entries of attributes_ from its finished text.
  void indexAttributes(Element& element);

  std::vector<char16_t> text_;  // length_ units and a terminator
  size_t length_ = 0;
  std::vector<Element> elements_;
  std::vector<Attribute> attributes_;
  char16_t errorMessage_[kErrorMessageUnits];
  char16_t errorLocation_[kErrorLocationUnits];
};

}  // namespace UiLib
