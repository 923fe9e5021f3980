// The web runtime's interfaces that the viewer calls or implements, each in
// its slot order after the six common operations (OrmBase.h). Slots the
// viewer never uses keep their place under a Reserved name, since the order
// is the contract between the runtime and the viewer. Window handles are
// 32-bit ids; texts are UTF-16 unless a slot says narrow.
#pragma once

#include <cstddef>
#include <cstdint>

#include "apps/docviewer/webhost/OrmBase.h"

namespace orm {

// The value lies above the largest int32_t, so the cast makes it negative: 0x80004003 becomes
// -2147467261. Only kOk is 0, so callers can test for success by comparing with it.
inline constexpr HRESULT kInvalidPointer = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);

// Holds four edges, not a position and a size. It is filled by position, as in {0, 0, 640, 480},
// so the member order matters.
struct Rect {
  int32_t left, top, right, bottom;
};

// Compares field by field, with a loop for the array because == on two arrays would compare
// addresses. It lives beside Guid so that code in other namespaces finds it by its argument type.
inline bool operator==(const Guid& a, const Guid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.data4[i] != b.data4[i]) return false;
  return true;
}

// The three ids that the handler's QueryInterface compares with. They must match the runtime's
// bytes exactly, or its query ends in kNoInterface. The web view handler has no id here, since it
// is passed directly to CreateWebView.
inline constexpr Guid kIidContextMenuHandler{
    0x996ce98f, 0xded1, 0x490b, {0xbd, 0x10, 0xca, 0x57, 0x39, 0x0d, 0x36, 0x35}};
inline constexpr Guid kIidDragHandler{0xdfc08bba, 0xb60f, 0x4322, {0x95, 0xff, 0x25, 0x09, 0x83, 0xd1, 0x94, 0x22}};
inline constexpr Guid kIidRequestHandler{0x51d547f8, 0x5264, 0x4b72, {0x8f, 0x5c, 0x3b, 0x31, 0x2c, 0x43, 0x44, 0xe3}};

// A text handed back by the runtime is written into one of these, owned by
// the caller: Write replaces the text (a null pointer changes nothing).
class IStringWriter {
 public:
  // The count is in UTF-16 units, not bytes, and leaves out a closing zero: the text "result" is
  // written with 6.
  virtual void Write(const char16_t* text, size_t count) = 0;
  virtual void Clear() = 0;

 protected:
  // Protected and not virtual: an object cannot be deleted through this pointer, and the
  // destructor takes no place in the function table. The other interfaces with a protected
  // destructor follow the same rule.
  ~IStringWriter() = default;
};

class IOrmCommandLine : public IOrmDispatch {
 public:
  virtual bool HasSwitch(const char16_t* name) = 0;
  virtual HRESULT GetSwitchValue(const char16_t* name, IStringWriter* out) = 0;  // never called by the viewer
  virtual HRESULT AppendSwitch(const char16_t* name) = 0;
  // Separate from AppendSwitch under its own name; two overloads of one virtual name could be laid
  // out in a different order by some compilers.
  virtual HRESULT AppendSwitchWithValue(const char16_t* name, const char16_t* value) = 0;

 protected:
  ~IOrmCommandLine() = default;
};

class IOrmResponse : public IOrmDispatch {
 public:
  virtual HRESULT SetKind(int32_t kind) = 0;
  virtual HRESULT SetMimeType(const char16_t* mime, int32_t length) = 0;
  // The bytes stay the caller's; they must outlive the response.
  virtual HRESULT SetData(const void* data, size_t size) = 0;

 protected:
  ~IOrmResponse() = default;
};

class IOrmSchemeHandlerFactory : public IOrmDispatch {
 public:
  // The factory returns no object of its own: it fills in the response it is given for the
  // address.
  virtual HRESULT Create(const char16_t* address, IOrmResponse* response) = 0;
  // A virtual destructor takes room in the function table, so it is declared after the slots the
  // runtime calls; placed before Create, it would shift it.
  virtual ~IOrmSchemeHandlerFactory() = default;
};

class IOrmBrowserProcessHandler : public IOrmDispatch {
 public:
  virtual void OnContextInitialized() = 0;
  virtual void OnBeforeChildProcessLaunch(IOrmCommandLine* commandLine) = 0;
  virtual void Reserved3() = 0;
  virtual void OnBeforeCommandLineProcessing(const char16_t* processType, IOrmCommandLine* commandLine) = 0;
  virtual bool Reserved5() = 0;
  virtual bool Reserved6() = 0;
  // The path goes into a writer owned by the caller, so no text has to be freed across the
  // boundary.
  virtual void GetCachePath(IStringWriter* out) = 0;
  virtual void Reserved8() = 0;
  virtual bool Reserved9() = 0;
  virtual void Reserved10() = 0;
  virtual void Reserved11() = 0;
  // Last on purpose, so that the slots above keep their positions.
  virtual ~IOrmBrowserProcessHandler() = default;
};

class IOrmValue : public IOrmDispatch {
 public:
  // Keys and texts of a value are narrow, unlike the UTF-16 texts of most other calls.
  virtual bool HasKey(const char* name) = 0;
  virtual HRESULT SetInt(int32_t value) = 0;
  virtual HRESULT SetString(const char* text) = 0;

 protected:
  ~IOrmValue() = default;
};

class IOrmValueFactory : public IOrmDispatch {
 public:
  // Hands over a new value through the pointer. The handler checks both the result code and the
  // pointer before use, and releases the value when done with it.
  virtual HRESULT CreateValue(IOrmValue** out) = 0;

 protected:
  ~IOrmValueFactory() = default;
};

class IOrmArgumentList : public IOrmDispatch {
 public:
  // Positions count from 0: for "doBusyWork" the handler reads a number at 0, a text at 1 and a
  // value at 2.
  virtual int32_t GetIntAt(int32_t index) = 0;
  virtual HRESULT GetStringAt(int32_t index, IStringWriter* out) = 0;
  // With one reference for the caller; null when there is none.
  virtual IOrmValue* GetValueAt(int32_t index) = 0;

 protected:
  ~IOrmArgumentList() = default;
};

class IOrmResultReceiver : public IOrmDispatch {
 public:
  // The handler releases its reference right after this call, so an implementation that keeps the
  // value longer needs a reference of its own.
  virtual HRESULT SetResult(IOrmValue* value) = 0;

 protected:
  ~IOrmResultReceiver() = default;
};

class IOrmProcessMessage : public IOrmDispatch {
 public:
  // Says whether there is a text to fetch; the handler calls GetString only for type 4.
  virtual int32_t GetType() = 0;
  virtual HRESULT GetString(IStringWriter* out) = 0;

 protected:
  ~IOrmProcessMessage() = default;
};

class IOrmWebViewSettings : public IOrmDispatch {
 public:
  // Names are narrow, and numbers and texts have separate slots: "javascript" is set here with 1,
  // "accept_language_list" through the text slot.
  virtual HRESULT SetIntSetting(const char* name, int32_t value) = 0;
  virtual HRESULT SetStringSetting(const char* name, const char* value) = 0;

 protected:
  ~IOrmWebViewSettings() = default;
};

class IOrmMenuParams : public IOrmDispatch {
 public:
  virtual HRESULT GetText(IStringWriter* out) = 0;

 protected:
  ~IOrmMenuParams() = default;
};

class IOrmDownloadCallback : public IOrmDispatch {
 public:
  // Tells the runtime where to save. The handler calls it from inside OnBeforeDownload and passes
  // 0 for showDialog.
  virtual HRESULT Continue(const char16_t* path, int32_t showDialog) = 0;

 protected:
  ~IOrmDownloadCallback() = default;
};

// The numbers at the line ends count slots after the six common operations, so slot 1 is the
// seventh entry of the table and slot 25 the thirty-first. Adding, removing or moving a line
// shifts every slot after it.
class IOrmWebViewHandler : public IOrmDispatch {
 public:
  virtual void OnWebViewCreated(int32_t id, int32_t value) = 0;  // 1
  // Differs from IOrmContextMenuHandler::Reserved2 by its parameter. The handler class inherits
  // both and overrides them separately, so the signature must stay as it is.
  virtual bool Reserved2(int32_t id) = 0;                        // 2
  // The handler clears its delegate pointer here, and events that arrive afterwards no longer
  // reach the host.
  virtual void OnWebViewClosing(int32_t id) = 0;                 // 3
  // Delivers the frame and context keys that ExecuteJavaScript takes later: after 11 and 22 arrive
  // for view 3, a script goes out as 3, 11, 22.
  virtual void OnContextCreated(int32_t id, int32_t frameKey, int32_t contextKey,
                                const char16_t* text) = 0;                                   // 4
  virtual void OnPageCommand(int32_t id, const char16_t* text) = 0;                          // 5
  virtual void Reserved6() = 0;                                                              // 6
  virtual void Reserved7() = 0;                                                              // 7
  virtual bool Reserved8() = 0;                                                              // 8
  virtual void Reserved9() = 0;                                                              // 9
  virtual bool Reserved10() = 0;                                                             // 10
  virtual void Reserved11() = 0;                                                             // 11
  virtual void OnFourArguments(int32_t id, int32_t a, int32_t b, const char16_t* text) = 0;  // 12
  virtual void Reserved13() = 0;                                                             // 13
  virtual void Reserved14() = 0;                                                             // 14
  virtual void Reserved15() = 0;                                                             // 15
  virtual bool Reserved16() = 0;                                                             // 16
  virtual void OnTextEvent(int32_t id, const char16_t* text, int32_t value) = 0;             // 17
  // The key ties this call to later OnDownloadUpdated calls. False leaves the download to the
  // runtime.
  virtual bool OnBeforeDownload(int32_t value, const char16_t* key, const char16_t* suggestedName,
                                IOrmDownloadCallback* callback) = 0;                                         // 18
  // State 1 is the one the handler takes as complete; it then forgets the path kept for the key.
  virtual void OnDownloadUpdated(int32_t value, const char16_t* key, int32_t state) = 0;                     // 19
  virtual void OnProcessMessageReceived(IOrmProcessMessage* message) = 0;                                    // 20
  // The answer is a text written during the call, whereas slot 22 answers with a value through a
  // receiver.
  virtual void OnSyncNativeCall(const char16_t* name, const char16_t* argument, IStringWriter* result) = 0;  // 21
  virtual void OnNativeCall(int32_t id, int32_t frameKey, int32_t contextKey, const char16_t* name,
                            IOrmArgumentList* arguments, IOrmResultReceiver* result) = 0;  // 22
  virtual void OnInitWebViewSettings(IOrmWebViewSettings* settings) = 0;                   // 23
  virtual void Reserved24() = 0;                                                           // 24
  // Clears the delegate pointer just as slot 3 does, so events stop whichever of the two arrives
  // first, and getting both does no harm.
  virtual void OnWebViewDestroyed(int32_t id) = 0;                                         // 25

 protected:
  ~IOrmWebViewHandler() = default;
};

class IOrmContextMenuHandler : public IOrmDispatch {
 public:
  virtual void Reserved1() = 0;
  virtual bool Reserved2() = 0;
  // The return value says whether the command was handled. The parameters may be null; the handler
  // then passes on an empty text.
  virtual bool OnContextMenuCommand(int32_t id, int32_t a, int32_t b, IOrmMenuParams* params, int32_t command,
                                    int32_t c) = 0;

 protected:
  ~IOrmContextMenuHandler() = default;
};

class IOrmRequestHandler : public IOrmDispatch {
 public:
  // Fifteen questions about requests; the viewer answers each with a fixed value.
  virtual bool Request1() = 0;
  // The only slot of the fifteen with a number as its answer; the handler gives 1. Among the
  // yes-or-no slots it answers true to Request9 alone.
  virtual int32_t Request2() = 0;
  virtual void Request3() = 0;
  virtual void Request4() = 0;
  virtual void Request5() = 0;
  virtual bool Request6() = 0;
  virtual void Request7() = 0;
  virtual bool Request8() = 0;
  virtual bool Request9() = 0;
  virtual bool Request10() = 0;
  virtual bool Request11() = 0;
  virtual void Request12() = 0;
  virtual void Request13() = 0;
  virtual void Request14() = 0;
  virtual void Request15() = 0;

 protected:
  ~IOrmRequestHandler() = default;
};

class IOrmDragHandler : public IOrmDispatch {
 public:
  virtual bool OnDragEnter() = 0;

 protected:
  ~IOrmDragHandler() = default;
};

class IOrmWebViewManager : public IOrmDispatch {
 public:
  // The result is only a status code. The id of the new view comes later through the handler's
  // OnWebViewCreated, and the calls below that take an id need it.
  virtual HRESULT CreateWebView(int32_t parent, const Rect* rect, const char16_t* address,
                                IOrmWebViewHandler* handler) = 0;
  virtual HRESULT LoadUrl(int32_t id, const char16_t* address) = 0;
  virtual HRESULT Reserved3() = 0;
  // Turns a view id into a window id; the two must not be mixed. In the test view 3 has window
  // 300, and it is the window id that ShowDocumentWindow gets.
  virtual int32_t GetWebViewWindow(int32_t id) = 0;
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT CloseWebView(int32_t id, int32_t value) = 0;
  virtual HRESULT Reserved7() = 0;
  virtual HRESULT RegisterSchemeHandlerFactory(const char16_t* scheme, const char16_t* domain,
                                               IOrmSchemeHandlerFactory* factory) = 0;
  // Aims the script by the two keys from OnContextCreated. A call made before they are known goes
  // out with zeros.
  virtual HRESULT ExecuteJavaScript(int32_t id, int32_t frameKey, int32_t contextKey, const char16_t* script) = 0;

 protected:
  ~IOrmWebViewManager() = default;
};

class IHnBrowsingServiceDelegate : public IOrmDispatch {
 public:
  virtual void OnBeforeInitialize(IOrmStartupSettings* settings) = 0;
  // The answer goes through the pointer argument, as the slot itself returns nothing.
  virtual void GetBrowserProcessHandler(IOrmBrowserProcessHandler** out) = 0;
  virtual void Reserved3() = 0;
  virtual ~IHnBrowsingServiceDelegate() = default;
};

class IHnBrowsingService : public IOrmDispatch {
 public:
  virtual HRESULT SetDelegate(IHnBrowsingServiceDelegate* delegate) = 0;
  virtual HRESULT Initialize() = 0;
  virtual HRESULT Shutdown() = 0;
  // Borrowed: no reference for the caller.
  virtual IOrmWebViewManager* GetWebViewManager() = 0;
  // May be null, as in the test's service; the handler checks it before asking for a value, and
  // does not release it.
  virtual IOrmValueFactory* GetValueFactory() = 0;

 protected:
  ~IHnBrowsingService() = default;
};

}  // namespace orm
