// Values written into the media description must read back unchanged from
// the printed XML. TinyXML 2.6.2's own printer copies an ampersand that
// starts "&#x" unescaped up to the next ";", taking it for a character
// reference it was given: a path "a&#x41;.mp4" would come back as "aA.mp4",
// and "a&#xzz.mp4" would not be XML at all. Debian's build escapes every
// ampersand instead. Which printer is linked is asked once; for the first
// kind, such an ampersand is written as the reference "&#x26;", which that
// printer passes through and every reader turns back into "&".
#pragma once

#include <string>

namespace rk_lorvex {

// True when the linked printer copies "&#x...;" as it stands.
bool xmlPrinterKeepsHexReferences();
// The text to store in a TinyXML text node so that the document that printer
// prints reads back as `value`. Other values stay as they are: the printer
// escapes them.
std::string xmlTextForPrinter(std::string value, bool printerKeepsHexReferences);

}  // namespace rk_lorvex
