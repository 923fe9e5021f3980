// The object the viewer hands to the web runtime with its web view: window
// events go to the host object through Delegate, the page's native calls are
// answered by name, Office downloads are saved quietly to the temporary
// folder, and every other runtime question gets a fixed answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "apps/docviewer/webhost/OrmInterfaces.h"

namespace docviewer {

class OfficeViewSimpleHandler final : public orm::IOrmWebViewHandler,
                                      public orm::IOrmContextMenuHandler,
                                      public orm::IOrmRequestHandler,
                                      public orm::IOrmDragHandler {
 public:
  // The window side of the host object, in its slot order.
  class Delegate {
   public:
    virtual void OnWebViewCreated(int32_t id, int32_t value) = 0;
    virtual void Delegate2() {}
    virtual void Delegate3() {}
    virtual void OnContextCreated(int32_t id, int32_t frameKey, int32_t contextKey, const std::u16string& text) = 0;
    virtual void OnPageCommand(int32_t id, const std::u16string& text) = 0;
    virtual void Delegate6() {}
    virtual void Delegate7() {}
    virtual void Delegate8(int32_t, int32_t, int32_t, const std::u16string&) {}
    virtual void Delegate9(int32_t, const std::u16string&) {}

   protected:
    ~Delegate() = default;
  };

  // Called when a page message arrives (instead of a blocking box, which
  // would stop the runtime's thread); the default logs it.
  using MessageSink = void (*)(const std::u16string& text);

  OfficeViewSimpleHandler(orm::IHnBrowsingService* service, Delegate* delegate);

  // Where downloads go (tests); default: $TMPDIR, else /tmp.
  void SetDownloadFolder(std::u16string folder) { downloadFolder_ = std::move(folder); }
  // The path kept for a pending download, empty when none (tests).
  std::u16string PendingDownload(const std::u16string& key) const;

  // The six common operations, shared by the four interfaces.
  orm::HRESULT QueryInterface(const orm::Guid& id, void** out) override;
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override;
  orm::HRESULT GetDispatchInfo(void*) override { return orm::kFail; }
  orm::HRESULT GetDispatchNames(void*, void*) override { return orm::kNotImplemented; }
  orm::HRESULT Dispatch(int32_t, void*, void*) override { return orm::kNotImplemented; }

  // IOrmWebViewHandler
  void OnWebViewCreated(int32_t id, int32_t value) override;
  bool Reserved2(int32_t) override { return false; }
  void OnWebViewClosing(int32_t) override { delegate_ = nullptr; }
  void OnContextCreated(int32_t id, int32_t frameKey, int32_t contextKey, const char16_t* text) override;
  void OnPageCommand(int32_t id, const char16_t* text) override;
  void Reserved6() override {}
  void Reserved7() override {}
  bool Reserved8() override { return false; }
  void Reserved9() override {}
  bool Reserved10() override { return false; }
  void Reserved11() override {}
  void OnFourArguments(int32_t id, int32_t a, int32_t b, const char16_t* text) override;
  void Reserved13() override {}
  void Reserved14() override {}
  void Reserved15() override {}
  bool Reserved16() override { return false; }
  void OnTextEvent(int32_t id, const char16_t* text, int32_t value) override;
  bool OnBeforeDownload(int32_t value, const char16_t* key, const char16_t* suggestedName,
                        orm::IOrmDownloadCallback* callback) override;
  void OnDownloadUpdated(int32_t value, const char16_t* key, int32_t state) override;
  void OnProcessMessageReceived(orm::IOrmProcessMessage* message) override;
  void OnSyncNativeCall(const char16_t* name, const char16_t* argument, orm::IStringWriter* result) override;
  void OnNativeCall(int32_t id, int32_t frameKey, int32_t contextKey, const char16_t* name,
                    orm::IOrmArgumentList* arguments, orm::IOrmResultReceiver* result) override;
  void OnInitWebViewSettings(orm::IOrmWebViewSettings* settings) override;
  void Reserved24() override {}
  void OnWebViewDestroyed(int32_t) override { delegate_ = nullptr; }

  // IOrmContextMenuHandler
  void Reserved1() override {}
  bool Reserved2() override { return false; }
  bool OnContextMenuCommand(int32_t id, int32_t a, int32_t b, orm::IOrmMenuParams* params, int32_t command,
                            int32_t c) override;

  // IOrmRequestHandler
  bool Request1() override { return false; }
  int32_t Request2() override { return 1; }
  void Request3() override {}
  void Request4() override {}
  void Request5() override {}
  bool Request6() override { return false; }
  void Request7() override {}
  bool Request8() override { return false; }
  bool Request9() override { return true; }
  bool Request10() override { return false; }
  bool Request11() override { return false; }
  void Request12() override {}
  void Request13() override {}
  void Request14() override {}
  void Request15() override {}

  // IOrmDragHandler
  bool OnDragEnter() override { return false; }

 private:
  ~OfficeViewSimpleHandler() = default;
  std::u16string UniqueDownloadPath(const std::u16string& extension) const;

  std::atomic<uint32_t> count_{0};
  std::atomic<Delegate*> delegate_;
  orm::IHnBrowsingService* service_;
  std::unordered_map<std::u16string, std::u16string> pendingDownloads_;
  std::u16string downloadFolder_;
};

// A writer that keeps the text the runtime writes into it.
class StdStringAdapter final : public orm::IStringWriter {
 public:
  void Write(const char16_t* text, size_t count) override {
    if (text != nullptr) text_.assign(text, count);
  }
  void Clear() override { text_.clear(); }
  const std::u16string& text() const { return text_; }

 private:
  std::u16string text_;
};

}  // namespace docviewer
