// One element of a parsed markup document: a light value that reads its
// name, character data and attributes. Every operation on an invalid node
// answers null, false, 0 or an invalid node. The texts it answers stay valid
// while the document lives and is not parsed again.
#pragma once

#include <cstdint>

namespace UiLib {

class CMarkupDocumentUI;

class CMarkupNodeUI {
 public:
  static constexpr int kMaxAttributes = 64;
  static constexpr int kAttributeValueUnits = 500;  // with the terminator

  CMarkupNodeUI() = default;

  bool IsValid() const { return document_ != nullptr; }
  CMarkupNodeUI NextSibling() const;
  CMarkupNodeUI FirstChild() const;
  bool HasChildren() const;
  const char16_t* TagName() const;
  // The element's character data before its first child, entities decoded.
  const char16_t* Text() const;

  // The first 64 attributes in document order, from the table the parse made.
  int AttributeCount() const;
  bool HasAttributes() const { return AttributeCount() > 0; }
  // An index outside 0 .. count - 1 answers an empty text.
  const char16_t* AttributeNameAt(int index) const;
  const char16_t* AttributeValueAt(int index) const;
  // Copies at most 499 units of the value of the attribute named exactly
  // `name` (case counts) and terminates it; false when there is none.
  bool CopyAttribute(const char16_t* name, char16_t (&value)[kAttributeValueUnits]) const;

 private:
  friend class CMarkupDocumentUI;
  CMarkupNodeUI(CMarkupDocumentUI* document, uint32_t element) : element_(element), document_(document) {}

  uint32_t element_ = 0;
  CMarkupDocumentUI* document_ = nullptr;
};

}  // namespace UiLib
