/*
 * Reads the document's flat tables through a node that is just a document pointer and an element
 * index. Navigation follows the stored child and next indexes, while names, texts and values are
 * answered as pointers into the document's text, so units are copied only in CopyAttribute. A null
 * document pointer marks the invalid node and is tested before a table is touched.
 */
#include "ui/toolkit/markup/MarkupNode.h"

#include "ui/toolkit/markup/MarkupDocument.h"

namespace UiLib {

CMarkupNodeUI CMarkupNodeUI::NextSibling() const {
  if (!document_) return {};
  // Index 0 is the placeholder element, so a zero link becomes an invalid node, which is what ends
  // a sibling loop.
  const uint32_t next = document_->elements_[element_].next;
  return next ? CMarkupNodeUI(document_, next) : CMarkupNodeUI();
}

CMarkupNodeUI CMarkupNodeUI::FirstChild() const {
  if (!document_) return {};
  const uint32_t child = document_->elements_[element_].child;
  return child ? CMarkupNodeUI(document_, child) : CMarkupNodeUI();
}

bool CMarkupNodeUI::HasChildren() const { return document_ && document_->elements_[element_].child != 0; }

const char16_t* CMarkupNodeUI::TagName() const {
  return document_ ? document_->text_.data() + document_->elements_[element_].name : nullptr;
}

const char16_t* CMarkupNodeUI::Text() const {
  return document_ ? document_->text_.data() + document_->elements_[element_].data : nullptr;
}

int CMarkupNodeUI::AttributeCount() const {
  return document_ ? static_cast<int>(document_->elements_[element_].attributeCount) : 0;
}

const char16_t* CMarkupNodeUI::AttributeNameAt(int index) const {
  if (!document_) return nullptr;
  if (index < 0 || index >= AttributeCount()) return u"";
  // The elements share one attribute table: with firstAttribute 5, index 2 reads entry 7.
  const auto& element = document_->elements_[element_];
  return document_->text_.data() + document_->attributes_[element.firstAttribute + uint32_t(index)].name;
}

const char16_t* CMarkupNodeUI::AttributeValueAt(int index) const {
  if (!document_) return nullptr;
  if (index < 0 || index >= AttributeCount()) return u"";
  const auto& element = document_->elements_[element_];
  return document_->text_.data() + document_->attributes_[element.firstAttribute + uint32_t(index)].value;
}

bool CMarkupNodeUI::CopyAttribute(const char16_t* name, char16_t (&value)[kAttributeValueUnits]) const {
  if (!document_ || !name) return false;
  for (int i = 0; i < AttributeCount(); ++i) {
    const char16_t* candidate = AttributeNameAt(i);
    size_t n = 0;
    while (candidate[n] && candidate[n] == name[n]) ++n;
    // The units are equal here only when both names ended together: "lon" against "long" stops at
    // n = 3, where the terminator meets 'g'.
    if (candidate[n] != name[n]) continue;
    const char16_t* text = AttributeValueAt(i);
    size_t copied = 0;
    // Leaves room for the terminator; a value of 600 units gives its first 499 and still answers
    // true.
    for (; text[copied] && copied < kAttributeValueUnits - 1; ++copied) value[copied] = text[copied];
    value[copied] = 0;
    return true;
  }
  return false;
}

}  // namespace UiLib
