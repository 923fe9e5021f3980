#include "tools/fake_web_runtime/FakeObjects.h"

#include "support/TextConv.h"
#include "tools/fake_web_runtime/CallRecorder.h"

namespace fake_web_runtime {

// Null becomes the empty string, so the two cannot be told apart in the record.
std::string narrow(const char16_t* text) { return text != nullptr ? support::utf16ToUtf8(text) : std::string(); }
std::string narrow(const std::u16string& text) { return support::utf16ToUtf8(text); }
std::u16string wide(const std::string& text) { return support::utf8ToUtf16(text); }

bool CommandLine::HasSwitch(const char16_t* name) {
  const std::string key = narrow(name);
  for (const auto& entry : switches_)
    if (entry.first == key) return true;
  return false;
}

// Fails both for an unknown switch and for a null writer. A switch without a value succeeds and
// writes an empty text.
orm::HRESULT CommandLine::GetSwitchValue(const char16_t* name, orm::IStringWriter* out) {
  const std::string key = narrow(name);
  for (const auto& entry : switches_) {
    if (entry.first == key && out != nullptr) {
      const std::u16string value = wide(entry.second);
      // The length is in UTF-16 units and leaves out the terminating NUL.
      out->Write(value.c_str(), value.size());
      return orm::kOk;
    }
  }
  return orm::kFail;
}

// Replaces the value of a known name in place, so each name occurs once and keeps its first
// position. Setting a to 1, b to 2 and then a to 3 leaves a=3, b=2.
void CommandLine::Set(const std::string& name, const std::string& value) {
  for (auto& entry : switches_) {
    if (entry.first == name) {
      entry.second = value;
      return;
    }
  }
  switches_.emplace_back(name, value);
}

orm::HRESULT CommandLine::AppendSwitch(const char16_t* name) {
  Json::Value entry;
  entry["call"] = "AppendSwitch";
  entry["name"] = narrow(name);
  record(entry);
  // Stored with an empty value, which also wipes a value that an earlier AppendSwitchWithValue
  // gave the same name.
  Set(narrow(name), "");
  return orm::kOk;
}

orm::HRESULT CommandLine::AppendSwitchWithValue(const char16_t* name, const char16_t* value) {
  Json::Value entry;
  entry["call"] = "AppendSwitchWithValue";
  entry["name"] = narrow(name);
  entry["value"] = narrow(value);
  record(entry);
  Set(narrow(name), narrow(value));
  return orm::kOk;
}

Json::Value CommandLine::ToJson() const {
  Json::Value out(Json::objectValue);
  for (const auto& entry : switches_) out[entry.first] = entry.second;
  return out;
}

orm::HRESULT StartupSettings::GetSwitch(const char*, int32_t*) { return orm::kNotImplemented; }

orm::HRESULT StartupSettings::SetSwitch(const char* name, int32_t value) {
  Json::Value entry;
  entry["call"] = "SetSwitch";
  // A Json::Value cannot be built from a null char pointer, so null is recorded as an empty
  // string.
  entry["name"] = name != nullptr ? name : "";
  entry["value"] = value;
  record(entry);
  // The whole entry is kept, and repeated names are all kept in call order, unlike on the command
  // line.
  switches_.append(entry);
  return orm::kOk;
}

orm::HRESULT StartupSettings::SetSwitchColor(const char* name, uint32_t value) {
  Json::Value entry;
  entry["call"] = "SetSwitchColor";
  entry["name"] = name != nullptr ? name : "";
  entry["value"] = value;
  record(entry);
  switches_.append(entry);
  return orm::kOk;
}

int32_t ArgumentList::GetIntAt(int32_t index) {
  const Json::Value& item = arguments_[index];
  // An item of another type reads as 0, which the caller cannot tell from a real 0.
  return item.isInt() ? item.asInt() : 0;
}

orm::HRESULT ArgumentList::GetStringAt(int32_t index, orm::IStringWriter* out) {
  const Json::Value& item = arguments_[index];
  if (!item.isString() || out == nullptr) return orm::kFail;
  const std::u16string text = wide(item.asString());
  out->Write(text.c_str(), text.size());
  return orm::kOk;
}

// Only a JSON object becomes a value; other items give null. Each call allocates a new object with
// its own copy of the item, and the list keeps no pointer to it.
orm::IOrmValue* ArgumentList::GetValueAt(int32_t index) {
  const Json::Value& item = arguments_[index];
  if (!item.isObject()) return nullptr;
  auto* value = new Value();
  value->keys_ = item;
  return value;
}

// Nothing is stored, so the call record is the only trace of the setting.
orm::HRESULT WebViewSettings::SetIntSetting(const char* name, int32_t value) {
  Json::Value entry;
  entry["call"] = "SetIntSetting";
  entry["name"] = name != nullptr ? name : "";
  entry["value"] = value;
  record(entry);
  return orm::kOk;
}

orm::HRESULT WebViewSettings::SetStringSetting(const char* name, const char* value) {
  Json::Value entry;
  entry["call"] = "SetStringSetting";
  entry["name"] = name != nullptr ? name : "";
  entry["value"] = value != nullptr ? value : "";
  record(entry);
  return orm::kOk;
}

}  // namespace fake_web_runtime
