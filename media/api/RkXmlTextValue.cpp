/*
 * Detects by one trial print, kept for later calls, how the linked TinyXML treats "&#x", and
 * rewrites text only for the printer that copies it.
 */
#include "media/api/RkXmlTextValue.h"

#include <tinyxml.h>

namespace rk_lorvex {

bool xmlPrinterKeepsHexReferences() {
  static const bool keeps = [] {
    TIXML_STRING printed;
    TiXmlBase::EncodeString("&#x26;", &printed);
    return printed == "&#x26;";
  }();
  return keeps;
}

std::string xmlTextForPrinter(std::string value, bool printerKeepsHexReferences) {
  if (!printerKeepsHexReferences) return value;
  static constexpr char kAmpersandReference[] = "&#x26;";
  for (size_t at = value.find("&#x"); at != std::string::npos; at = value.find("&#x", at + 1)) {
    // The reference itself starts "&#x": step past it.
    value.replace(at, 1, kAmpersandReference);
    // Moves from the "&" to the reference's ";": "a&#x41;" becomes "a&#x26;#x41;", at goes from 1
    // to 6.
    at += sizeof(kAmpersandReference) - 2;
  }
  return value;
}

}  // namespace rk_lorvex
