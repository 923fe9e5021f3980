/*
 * Keeps one process-wide table from class ids to factories and another from case-folded ProgIDs to
 * class ids, and creates objects through them. A ProgID is first turned into a class id, which
 * then finds the factory whose CreateInstance makes the object. One mutex guards both tables but
 * is let go before a factory is asked to create or is released. CreateInstanceFromClassObject
 * bypasses the tables and gets its factory from a module's function.
 */
#include "platform/com/ClassRegistry.h"

#include <map>
#include <mutex>
#include <string>

namespace platform::com {
namespace {

// Orders ids field by field as numbers. The map needs just a consistent order, in which equal ids
// compare false both ways and so share one entry.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const {
    if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
    return false;
  }
};

// The factory pointers are raw, but each entry owns one reference, so whatever removes or replaces
// an entry must release it.
struct Registry {
  std::mutex lock;
  std::map<GUID, IClassFactory*, GuidLess> factories;
  std::map<std::u16string, GUID> progIds;
};

// Built on the first call, which C++ makes thread-safe, so other files can register classes even
// from their static initialisers.
Registry& registry() {
  static Registry instance;
  return instance;
}

int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// `digits` hex digits at `at`; false when one is not a hex digit.
bool readHex(std::u16string_view text, size_t at, int digits, uint32_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    // Nothing checks the bounds here; the caller must have checked the length first.
    const int v = hexValue(text[at + i]);
    if (v < 0) return false;
    // Each digit moves the earlier ones up four bits: "1A" gives 1, then 0x1A. Eight digits just
    // fill the 32 bits.
    value = value << 4 | uint32_t(v);
  }
  return true;
}

// A ProgID is matched without regard to ASCII case, as the system does.
std::u16string foldCase(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return out;
}

}  // namespace

HRESULT CLSIDFromString(std::u16string_view text, GUID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = GUID_NULL;
  // 32 digits, 4 hyphens and 2 braces. The size is tested first in the condition below, which
  // keeps the fixed indexes after it in range.
  constexpr size_t kLength = 38;
  if (text.size() != kLength || text[0] != u'{' || text[37] != u'}' || text[9] != u'-' || text[14] != u'-' ||
      text[19] != u'-' || text[24] != u'-')
    return CO_E_CLASSSTRING;
  // Parsed into a local, so that a bad digit halfway leaves the caller with GUID_NULL and not half
  // an id.
  GUID g{};
  uint32_t v = 0;
  if (!readHex(text, 1, 8, v)) return CO_E_CLASSSTRING;
  g.Data1 = v;
  if (!readHex(text, 10, 4, v)) return CO_E_CLASSSTRING;
  g.Data2 = uint16_t(v);
  if (!readHex(text, 15, 4, v)) return CO_E_CLASSSTRING;
  g.Data3 = uint16_t(v);
  // Where each byte's two digits start: the step from 22 to 25 skips the hyphen at 24, and the
  // last pair ends at 36, just before the brace.
  const size_t bytes[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!readHex(text, bytes[i], 2, v)) return CO_E_CLASSSTRING;
    g.Data4[i] = uint8_t(v);
  }
  *clsid = g;
  return S_OK;
}

std::u16string StringFromGUID(const GUID& g) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string out = u"{";
  const auto put = [&out](uint32_t value, int digits) {
    // Highest digit first, with leading zeros kept: 0x1A in 4 digits shifts by 12, 8, 4 and 0 and
    // gives "001A".
    for (int i = digits - 1; i >= 0; --i) out += kDigits[(value >> (i * 4)) & 0xF];
  };
  put(g.Data1, 8);
  out += u'-';
  put(g.Data2, 4);
  out += u'-';
  put(g.Data3, 4);
  out += u'-';
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  out += u'-';
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  out += u'}';
  return out;
}

HRESULT CLSIDFromProgID(std::u16string_view progId, GUID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = GUID_NULL;
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  const auto it = r.progIds.find(foldCase(progId));
  if (it == r.progIds.end()) return CO_E_CLASSSTRING;
  *clsid = it->second;
  return S_OK;
}

void RegisterClassFactory(const GUID& clsid, IClassFactory* factory) {
  if (!factory) return;
  // Taken before the old entry is released, so registering the same factory again cannot drop its
  // last reference.
  factory->AddRef();
  IClassFactory* old = nullptr;
  {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    IClassFactory*& slot = r.factories[clsid];
    old = slot;
    slot = factory;
  }
  // Released outside the lock: a factory's destructor may call back into the registry, and the
  // mutex is not recursive.
  if (old) old->Release();
}

void RegisterProgID(std::u16string_view progId, const GUID& clsid) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  r.progIds[foldCase(progId)] = clsid;
}

// ProgIDs that name the class stay, so CLSIDFromProgID still answers for them while
// CoCreateInstance gives REGDB_E_CLASSNOTREG.
void UnregisterClass(const GUID& clsid) {
  IClassFactory* old = nullptr;
  {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    const auto it = r.factories.find(clsid);
    if (it == r.factories.end()) return;
    old = it->second;
    r.factories.erase(it);
  }
  old->Release();
}

void ClearClassRegistry() {
  std::map<GUID, IClassFactory*, GuidLess> factories;
  {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // Swapping empties the table under the lock and leaves the releases for after it.
    factories.swap(r.factories);
    r.progIds.clear();
  }
  for (auto& [clsid, factory] : factories) factory->Release();
}

HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, uint32_t, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  IClassFactory* factory = nullptr;
  {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    const auto it = r.factories.find(clsid);
    if (it == r.factories.end()) return REGDB_E_CLASSNOTREG;
    factory = it->second;
    // Our own reference, taken under the lock, keeps the factory alive if another thread
    // unregisters the class before CreateInstance returns.
    factory->AddRef();
  }
  const HRESULT hr = factory->CreateInstance(nullptr, iid, out);
  factory->Release();
  return hr;
}

HRESULT CreateInstanceFromClassObject(DllGetClassObjectFn getClassObject, const GUID& clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!getClassObject) return CLASS_E_CLASSNOTAVAILABLE;
  IClassFactory* factory = nullptr;
  HRESULT hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  // A module may report success yet hand back no factory; this avoids calling through null.
  if (!factory) return CLASS_E_CLASSNOTAVAILABLE;
  hr = factory->CreateInstance(nullptr, iid, out);
  factory->Release();
  // Clears whatever a failing factory may have written, so the caller gets no stray pointer.
  if (FAILED(hr)) *out = nullptr;
  return hr;
}

}  // namespace platform::com
