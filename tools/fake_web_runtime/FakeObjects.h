// The fake runtime's own small objects that it hands to the viewer: command
// line, start-up settings, response, values, argument list, result receiver,
// process message, web-view settings, menu parameters, download callback.
// Each records what the viewer does with it.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include "apps/docviewer/webhost/OrmInterfaces.h"

namespace fake_web_runtime {

std::string narrow(const char16_t* text);
std::string narrow(const std::u16string& text);
std::u16string wide(const std::string& text);

// Counting for objects the fake makes: starts at 1 (the maker's reference).
template <typename Interface>
class Counted : public Interface {
 public:
  // Refuses each interface and leaves the caller's out pointer untouched, so a caller must check
  // the result before using it.
  orm::HRESULT QueryInterface(const orm::Guid&, void**) override { return orm::kNoInterface; }
  uint32_t AddRef() override { return ++count_; }
  // Tests the value the atomic decrement returned and does not read the count a second time: when
  // two threads release together, just one of them sees 0 and deletes. The object may be gone once
  // this returns.
  uint32_t Release() override {
    const uint32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }
  orm::HRESULT GetDispatchInfo(void*) override { return orm::kNotImplemented; }
  orm::HRESULT GetDispatchNames(void*, void*) override { return orm::kNotImplemented; }
  orm::HRESULT Dispatch(int32_t, void*, void*) override { return orm::kNotImplemented; }

 protected:
  // Virtual, so that the delete in Release runs the derived object's destructor; protected, so
  // that a holder of the base gives its reference back through Release.
  virtual ~Counted() = default;

 private:
  std::atomic<uint32_t> count_{1};
};

// Not counted: callers keep it on the stack, pass its address for one call and then read text_.
class StringWriter final : public orm::IStringWriter {
 public:
  // Replaces the text and does not append. The count decides the length, so the text needs no
  // terminator; a null text leaves the earlier content in place.
  void Write(const char16_t* text, size_t count) override {
    if (text != nullptr) text_.assign(text, count);
  }
  void Clear() override { text_.clear(); }
  std::u16string text_;
};

// Switches in the order they were set; a switch set again keeps its place.
class CommandLine final : public Counted<orm::IOrmCommandLine> {
 public:
  bool HasSwitch(const char16_t* name) override;
  orm::HRESULT GetSwitchValue(const char16_t* name, orm::IStringWriter* out) override;
  orm::HRESULT AppendSwitch(const char16_t* name) override;
  orm::HRESULT AppendSwitchWithValue(const char16_t* name, const char16_t* value) override;
  Json::Value ToJson() const;
  void Set(const std::string& name, const std::string& value);

 private:
  // A list of name and value pairs, because a map would sort the names and lose the order they
  // were set in.
  std::vector<std::pair<std::string, std::string>> switches_;
};

class StartupSettings final : public Counted<orm::IOrmStartupSettings> {
 public:
  orm::HRESULT GetSwitch(const char* name, int32_t* value) override;
  orm::HRESULT SetSwitch(const char* name, int32_t value) override;
  orm::HRESULT SetSwitchColor(const char* name, uint32_t value) override;
  // Starts as an empty array, so settings nobody touched show up as [] and not as null.
  Json::Value switches_{Json::arrayValue};
};

// Filled by the scheme factory during Create; Served reads the fields as soon as that call
// returns.
class Response final : public Counted<orm::IOrmResponse> {
 public:
  orm::HRESULT SetKind(int32_t kind) override {
    kind_ = kind;
    return orm::kOk;
  }
  // The length counts UTF-16 units and must not be negative, since it is cast to an unsigned size.
  // With a null type the length is ignored and the type becomes empty.
  orm::HRESULT SetMimeType(const char16_t* mime, int32_t length) override {
    mime_ = mime != nullptr ? std::u16string(mime, static_cast<size_t>(length)) : std::u16string();
    return orm::kOk;
  }
  // Keeps the pointer and makes no copy: the bytes must stay valid until the reader of the
  // response has used them.
  orm::HRESULT SetData(const void* data, size_t size) override {
    data_ = data;
    size_ = size;
    return orm::kOk;
  }
  // Stays -1 when no kind was set, which tells that apart from a kind of 0.
  int32_t kind_ = -1;
  std::u16string mime_;
  const void* data_ = nullptr;
  size_t size_ = 0;
};

// HasKey answers from keys_, while the setters fill content_; a value that was set is therefore
// not reported as a key.
class Value final : public Counted<orm::IOrmValue> {
 public:
  bool HasKey(const char* name) override { return keys_.isMember(name); }
  orm::HRESULT SetInt(int32_t value) override {
    content_["int"] = value;
    return orm::kOk;
  }
  // Writes a member of its own beside "int", so setting one kind does not remove the other. Null
  // is stored as an empty string.
  orm::HRESULT SetString(const char* text) override {
    content_["string"] = text != nullptr ? text : "";
    return orm::kOk;
  }
  Json::Value keys_{Json::objectValue};
  Json::Value content_{Json::objectValue};
};

class ValueFactory final : public Counted<orm::IOrmValueFactory> {
 public:
  // The new value's starting count of 1 becomes the caller's reference, to be given back with
  // Release.
  orm::HRESULT CreateValue(orm::IOrmValue** out) override {
    if (out == nullptr) return orm::kInvalidPointer;
    *out = new Value();
    return orm::kOk;
  }
};

class ArgumentList final : public Counted<orm::IOrmArgumentList> {
 public:
  explicit ArgumentList(Json::Value arguments) : arguments_(std::move(arguments)) {}
  int32_t GetIntAt(int32_t index) override;
  orm::HRESULT GetStringAt(int32_t index, orm::IStringWriter* out) override;
  orm::IOrmValue* GetValueAt(int32_t index) override;

 private:
  Json::Value arguments_;
};

class ResultReceiver final : public Counted<orm::IOrmResultReceiver> {
 public:
  // The cast holds only for values of this runtime's own Value class, such as those from
  // ValueFactory. The content is copied, so the value may be released right after; null gives a
  // JSON null.
  orm::HRESULT SetResult(orm::IOrmValue* value) override {
    result_ = value != nullptr ? static_cast<Value*>(value)->content_ : Json::Value();
    return orm::kOk;
  }
  Json::Value result_;
};

class ProcessMessage final : public Counted<orm::IOrmProcessMessage> {
 public:
  ProcessMessage(int32_t type, std::u16string text) : type_(type), text_(std::move(text)) {}
  int32_t GetType() override { return type_; }
  // The size is passed along, so text with embedded zero characters arrives whole. A null writer
  // is skipped and the call still succeeds.
  orm::HRESULT GetString(orm::IStringWriter* out) override {
    if (out != nullptr) out->Write(text_.c_str(), text_.size());
    return orm::kOk;
  }

 private:
  int32_t type_;
  std::u16string text_;
};

class WebViewSettings final : public Counted<orm::IOrmWebViewSettings> {
 public:
  orm::HRESULT SetIntSetting(const char* name, int32_t value) override;
  orm::HRESULT SetStringSetting(const char* name, const char* value) override;
};

class MenuParams final : public Counted<orm::IOrmMenuParams> {
 public:
  explicit MenuParams(std::u16string text) : text_(std::move(text)) {}
  orm::HRESULT GetText(orm::IStringWriter* out) override {
    if (out != nullptr) out->Write(text_.c_str(), text_.size());
    return orm::kOk;
  }

 private:
  std::u16string text_;
};

// continued_ tells a Continue with a null path, which leaves path_ empty, from no Continue at all.
class DownloadCallback final : public Counted<orm::IOrmDownloadCallback> {
 public:
  orm::HRESULT Continue(const char16_t* path, int32_t showDialog) override {
    path_ = path != nullptr ? std::u16string(path) : std::u16string();
    showDialog_ = showDialog;
    continued_ = true;
    return orm::kOk;
  }
  bool continued_ = false;
  std::u16string path_;
  int32_t showDialog_ = -1;
};

}  // namespace fake_web_runtime
