// The HTML document and its window as a host reaches them after a script
// error: the document's parent window and that window's current event
// object, whose properties the host reads by name. Slots in the platform's
// order, each answering E_NOTIMPL unless an implementation overrides it (a
// stand-in serves only what it is asked for; the table keeps its layout).
// Element, collection and the other page objects stay opaque.
#pragma once

#include "platform/com/OleInterfaces.h"
#include "platform/com/Variant.h"

namespace platform::com {

// Names alone are enough here, since the slots below pass these types as pointers to pointers. The
// last three are defined further down; they are declared early because the document's slots name
// the window before its class appears, while the window's slots name the document in turn.
class IHTMLElement;
class IHTMLElementCollection;
class IHTMLSelectionObject;
class IHTMLLocation;
class IHTMLStyleSheet;
class IHTMLStyleSheetsCollection;
class IHTMLImageElementFactory;
class IHTMLOptionElementFactory;
class IHTMLScreen;
class IOmHistory;
class IOmNavigator;
class IHTMLDocument2;
class IHTMLFramesCollection2;
class IHTMLWindow2;

// An implementation's QueryInterface has to recognise these 16-byte values, as a cast between
// interfaces is no substitute for asking. The document and window ids differ in one digit of the
// first field, 0x332C4425 against 0x332C4427, so a slip between them is easy to miss.
inline constexpr IID IID_IHTMLDocument2{0x332C4425, 0x26CB, 0x11D0, {0xB4, 0x83, 0x00, 0xC0, 0x4F, 0xD9, 0x01, 0x19}};
inline constexpr IID IID_IHTMLWindow2{0x332C4427, 0x26CB, 0x11D0, {0xB4, 0x83, 0x00, 0xC0, 0x4F, 0xD9, 0x01, 0x19}};
inline constexpr IID IID_IHTMLEventObj{0x3050F32D, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};

// The event object is read only through late binding, so its own slots
// (which follow IDispatch's) are not declared.
class IHTMLEventObj : public IDispatch {
 protected:
  // Protected, so deleting through an interface pointer does not compile. It is also kept
  // non-virtual, because a virtual destructor would insert entries into the table and shift the
  // slots of derived interfaces.
  ~IHTMLEventObj() = default;
};

// IUnknown's three slots and IDispatch's four come first and stay pure, so an implementation must
// still supply those seven even if it overrides nothing declared here.
class IHTMLDocument : public IDispatch {
 public:
  // Table index 7, counting from zero: 0 to 2 are IUnknown's and 3 to 6 IDispatch's.
  // IHTMLDocument2 therefore continues at index 8, and another virtual method added here would
  // move its whole table.
  virtual HRESULT get_Script(IDispatch**) { return E_NOTIMPL; }

 protected:
  ~IHTMLDocument() = default;
};
// A default body returns without touching its out parameter, so a caller must test the HRESULT
// before reading the result. An implementation should mark its methods with override: a signature
// that differs slightly would otherwise become a new slot at the end, while the inherited one goes
// on answering E_NOTIMPL.
class IHTMLDocument2 : public IHTMLDocument {
 public:
  // First slot of this interface, at index 8. The declarations run on without gaps, so an entry's
  // index is 8 plus the number of methods between it and this one; removing an apparently unused
  // method would redirect the calls to those after it.
  virtual HRESULT get_all(IHTMLElementCollection**) { return E_NOTIMPL; }
  virtual HRESULT get_body(IHTMLElement**) { return E_NOTIMPL; }
  virtual HRESULT get_activeElement(IHTMLElement**) { return E_NOTIMPL; }
  virtual HRESULT get_images(IHTMLElementCollection**) { return E_NOTIMPL; }
  virtual HRESULT get_applets(IHTMLElementCollection**) { return E_NOTIMPL; }
  virtual HRESULT get_links(IHTMLElementCollection**) { return E_NOTIMPL; }
  virtual HRESULT get_forms(IHTMLElementCollection**) { return E_NOTIMPL; }
  virtual HRESULT get_anchors(IHTMLElementCollection**) { return E_NOTIMPL; }
  // Where a property can be both written and read, the put slot comes directly before the get
  // slot. Swapping such a pair would still compile, yet a binary caller's read would then land in
  // the setter.
  virtual HRESULT put_title(BSTR) { return E_NOTIMPL; }
  virtual HRESULT get_title(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT get_scripts(IHTMLElementCollection**) { return E_NOTIMPL; }
  virtual HRESULT put_designMode(BSTR) { return E_NOTIMPL; }
  virtual HRESULT get_designMode(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT get_selection(IHTMLSelectionObject**) { return E_NOTIMPL; }
  virtual HRESULT get_readyState(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT get_frames(IHTMLFramesCollection2**) { return E_NOTIMPL; }
  virtual HRESULT get_embeds(IHTMLElementCollection**) { return E_NOTIMPL; }
  virtual HRESULT get_plugins(IHTMLElementCollection**) { return E_NOTIMPL; }
  // The VARIANT is passed by value, and a function body with such a parameter needs the complete
  // type. That is why Variant.h is included: Unknown.h only declares the name.
  virtual HRESULT put_alinkColor(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_alinkColor(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_bgColor(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_bgColor(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_fgColor(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_fgColor(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_linkColor(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_linkColor(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_vlinkColor(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_vlinkColor(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT get_referrer(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT get_location(IHTMLLocation**) { return E_NOTIMPL; }
  virtual HRESULT get_lastModified(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT put_URL(BSTR) { return E_NOTIMPL; }
  virtual HRESULT get_URL(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT put_domain(BSTR) { return E_NOTIMPL; }
  virtual HRESULT get_domain(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT put_cookie(BSTR) { return E_NOTIMPL; }
  virtual HRESULT get_cookie(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT put_expando(VARIANT_BOOL) { return E_NOTIMPL; }
  virtual HRESULT get_expando(VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT put_charset(BSTR) { return E_NOTIMPL; }
  virtual HRESULT get_charset(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT put_defaultCharset(BSTR) { return E_NOTIMPL; }
  virtual HRESULT get_defaultCharset(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT get_mimeType(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT get_fileSize(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT get_fileCreatedDate(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT get_fileModifiedDate(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT get_fileUpdatedDate(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT get_security(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT get_protocol(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT get_nameProp(BSTR*) { return E_NOTIMPL; }
  // The content comes as a SAFEARRAY rather than a single string, mirroring script calls that pass
  // several arguments to write.
  virtual HRESULT write(SAFEARRAY*) { return E_NOTIMPL; }
  virtual HRESULT writeln(SAFEARRAY*) { return E_NOTIMPL; }
  // The result is a plain IDispatch, so a caller wanting a particular interface has to ask for it
  // through QueryInterface.
  virtual HRESULT open(BSTR, VARIANT, VARIANT, VARIANT, IDispatch**) { return E_NOTIMPL; }
  virtual HRESULT close() { return E_NOTIMPL; }
  virtual HRESULT clear() { return E_NOTIMPL; }
  // Two answers come back from these queries: the HRESULT tells whether the question could be
  // asked, and the VARIANT_BOOL holds the reply. COM's true is -1 rather than 1, so compare the
  // reply with zero.
  virtual HRESULT queryCommandSupported(BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT queryCommandEnabled(BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT queryCommandState(BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT queryCommandIndeterm(BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT queryCommandText(BSTR, BSTR*) { return E_NOTIMPL; }
  virtual HRESULT queryCommandValue(BSTR, VARIANT*) { return E_NOTIMPL; }
  // The second argument says whether a command may show its user interface, the third carries the
  // command's value, and the last receives the outcome separately from the HRESULT.
  virtual HRESULT execCommand(BSTR, VARIANT_BOOL, VARIANT, VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT execCommandShowHelp(BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT createElement(BSTR, IHTMLElement**) { return E_NOTIMPL; }
  // From here to get_onselectstart the slots are event handler properties. A handler travels in a
  // VARIANT, typically as an IDispatch pointer that is invoked when the event fires, so the same
  // pair of signatures fits them all.
  virtual HRESULT put_onhelp(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onhelp(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onclick(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onclick(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_ondblclick(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_ondblclick(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onkeyup(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onkeyup(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onkeydown(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onkeydown(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onkeypress(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onkeypress(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onmouseup(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onmouseup(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onmousedown(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onmousedown(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onmousemove(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onmousemove(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onmouseout(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onmouseout(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onmouseover(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onmouseover(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onreadystatechange(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onreadystatechange(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onafterupdate(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onafterupdate(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onrowexit(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onrowexit(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onrowenter(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onrowenter(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_ondragstart(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_ondragstart(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onselectstart(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onselectstart(VARIANT*) { return E_NOTIMPL; }
  // This method and the two getters after it sit between the handler pairs because the platform's
  // table has them there. Grouping them with related methods would break the layout.
  virtual HRESULT elementFromPoint(LONG, LONG, IHTMLElement**) { return E_NOTIMPL; }
  // The step from a document to its window, at index 108: get_all is 8 and a hundred slots lie
  // between them. On success the caller receives a counted reference and must Release it; with the
  // default body nothing is written, so there is nothing to release.
  virtual HRESULT get_parentWindow(IHTMLWindow2**) { return E_NOTIMPL; }
  virtual HRESULT get_styleSheets(IHTMLStyleSheetsCollection**) { return E_NOTIMPL; }
  virtual HRESULT put_onbeforeupdate(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onbeforeupdate(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onerrorupdate(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onerrorupdate(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT toString(BSTR*) { return E_NOTIMPL; }
  // Last slot, index 115, which makes the table 116 entries long. A later document interface would
  // have to be reached under its own IID, as a caller holding this one can rely on no entries past
  // this point.
  virtual HRESULT createStyleSheet(BSTR, LONG, IHTMLStyleSheet**) { return E_NOTIMPL; }

 protected:
  ~IHTMLDocument2() = default;
};
// Defined ahead of the window because a base class must be complete at the point of derivation.
// Its two slots take indexes 7 and 8 in its own table and in the window's.
class IHTMLFramesCollection2 : public IDispatch {
 public:
  // The first VARIANT selects the frame, by number or by name, and the second receives it. The
  // selector is passed by pointer, unlike the by-value VARIANTs of the property setters.
  virtual HRESULT item(VARIANT*, VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT get_length(LONG*) { return E_NOTIMPL; }

 protected:
  ~IHTMLFramesCollection2() = default;
};
// A window is itself a frames collection, so a window pointer can be used where a collection is
// expected, and item and get_length are inherited. The window's own slots begin at index 9.
class IHTMLWindow2 : public IHTMLFramesCollection2 {
 public:
  virtual HRESULT get_frames(IHTMLFramesCollection2**) { return E_NOTIMPL; }
  virtual HRESULT put_defaultStatus(BSTR) { return E_NOTIMPL; }
  virtual HRESULT get_defaultStatus(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT put_status(BSTR) { return E_NOTIMPL; }
  virtual HRESULT get_status(BSTR*) { return E_NOTIMPL; }
  // The final LONG receives the timer's id, which clearTimeout later takes. A caller that ignores
  // the HRESULT could keep an unset id, because the default body leaves it unwritten.
  virtual HRESULT setTimeout(BSTR, LONG, VARIANT*, LONG*) { return E_NOTIMPL; }
  virtual HRESULT clearTimeout(LONG) { return E_NOTIMPL; }
  virtual HRESULT alert(BSTR) { return E_NOTIMPL; }
  // The user's choice is returned through the VARIANT_BOOL; a successful HRESULT alone does not
  // mean that the user agreed.
  virtual HRESULT confirm(BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT prompt(BSTR, BSTR, VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT get_Image(IHTMLImageElementFactory**) { return E_NOTIMPL; }
  virtual HRESULT get_location(IHTMLLocation**) { return E_NOTIMPL; }
  virtual HRESULT get_history(IOmHistory**) { return E_NOTIMPL; }
  virtual HRESULT close() { return E_NOTIMPL; }
  virtual HRESULT put_opener(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_opener(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT get_navigator(IOmNavigator**) { return E_NOTIMPL; }
  virtual HRESULT put_name(BSTR) { return E_NOTIMPL; }
  virtual HRESULT get_name(BSTR*) { return E_NOTIMPL; }
  // An implementation that returns a window from this or the similar getters below must AddRef it
  // first, even when it hands out itself, since the caller will Release what it receives.
  virtual HRESULT get_parent(IHTMLWindow2**) { return E_NOTIMPL; }
  virtual HRESULT open(BSTR, BSTR, BSTR, VARIANT_BOOL, IHTMLWindow2**) { return E_NOTIMPL; }
  virtual HRESULT get_self(IHTMLWindow2**) { return E_NOTIMPL; }
  virtual HRESULT get_top(IHTMLWindow2**) { return E_NOTIMPL; }
  virtual HRESULT get_window(IHTMLWindow2**) { return E_NOTIMPL; }
  virtual HRESULT navigate(BSTR) { return E_NOTIMPL; }
  virtual HRESULT put_onfocus(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onfocus(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onblur(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onblur(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onload(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onload(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onbeforeunload(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onbeforeunload(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onunload(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onunload(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onhelp(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onhelp(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onerror(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onerror(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onresize(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onresize(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT put_onscroll(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_onscroll(VARIANT*) { return E_NOTIMPL; }
  // The way back from window to document, the reverse of get_parentWindow. If both objects kept
  // counted references to each other, neither count would reach zero, so an implementation should
  // hold one direction uncounted or break the link explicitly.
  virtual HRESULT get_document(IHTMLDocument2**) { return E_NOTIMPL; }
  // Index 53. The object obtained here declares no property slots of its own: a host passes a
  // property name to GetIDsOfNames and then gives the resulting DISPID to Invoke. The event object
  // describes the event in progress, so it should be read while that event is being handled.
  virtual HRESULT get_event(IHTMLEventObj**) { return E_NOTIMPL; }
  // The doubled underscore is the get_ prefix followed by the property name _newEnum. The result
  // is typed as IUnknown, so a caller asks it for IEnumVARIANT before stepping through the frames.
  virtual HRESULT get__newEnum(IUnknown**) { return E_NOTIMPL; }
  virtual HRESULT showModalDialog(BSTR, VARIANT*, VARIANT*, VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT showHelp(BSTR, VARIANT, BSTR) { return E_NOTIMPL; }
  virtual HRESULT get_screen(IHTMLScreen**) { return E_NOTIMPL; }
  virtual HRESULT get_Option(IHTMLOptionElementFactory**) { return E_NOTIMPL; }
  virtual HRESULT focus() { return E_NOTIMPL; }
  virtual HRESULT get_closed(VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT blur() { return E_NOTIMPL; }
  virtual HRESULT scroll(LONG, LONG) { return E_NOTIMPL; }
  // Has the same result type as get_navigator but a slot of its own, so overriding one does not
  // make the other answer.
  virtual HRESULT get_clientInformation(IOmNavigator**) { return E_NOTIMPL; }
  // Works like setTimeout for a repeating timer; the id it stores belongs with clearInterval.
  virtual HRESULT setInterval(BSTR, LONG, VARIANT*, LONG*) { return E_NOTIMPL; }
  virtual HRESULT clearInterval(LONG) { return E_NOTIMPL; }
  virtual HRESULT put_offscreenBuffering(VARIANT) { return E_NOTIMPL; }
  virtual HRESULT get_offscreenBuffering(VARIANT*) { return E_NOTIMPL; }
  // Takes the script text, then the language name, and stores any result in the VARIANT.
  virtual HRESULT execScript(BSTR, BSTR, VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT toString(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT scrollBy(LONG, LONG) { return E_NOTIMPL; }
  virtual HRESULT scrollTo(LONG, LONG) { return E_NOTIMPL; }
  virtual HRESULT moveTo(LONG, LONG) { return E_NOTIMPL; }
  virtual HRESULT moveBy(LONG, LONG) { return E_NOTIMPL; }
  virtual HRESULT resizeTo(LONG, LONG) { return E_NOTIMPL; }
  virtual HRESULT resizeBy(LONG, LONG) { return E_NOTIMPL; }
  // Last slot, index 76. It gives page script the object the host exposes to it, typed as
  // IDispatch because script binds to the members by name.
  virtual HRESULT get_external(IDispatch**) { return E_NOTIMPL; }

 protected:
  ~IHTMLWindow2() = default;
};
}  // namespace platform::com
