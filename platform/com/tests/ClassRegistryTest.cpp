// Class ids read from text against a table of good and bad forms, ProgIDs,
// creation through registered factories with their reference counts, and a
// module's class object asked for a factory.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/ClassRegistry.h"

namespace platform::com {
namespace {

// Checks class id parsing, the registry and creation from a class object, using fake COM objects
// whose reference counts are public fields. The fakes never delete themselves, so a count can
// still be read after the last Release. Factory hands out its embedded Counted, so a creation
// touches two counts: the factory's while the call runs and the object's until the test releases
// it. Registrations outlast the calls that make them, so the test that adds them also clears them.
constexpr GUID kClass{0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};

class Counted : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!(iid == IID_IUnknown)) return E_NOINTERFACE;
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  // Starts at 0, not 1, so the count equals the references handed out and not yet returned.
  ULONG refs = 0;
};

class Factory : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (!(iid == IID_IUnknown || iid == IID_IClassFactory)) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    // Each creation hands out the same embedded object, so a test can compare addresses; an
    // unsupported iid is refused by Counted, not by the factory.
    return object.QueryInterface(iid, out);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  ULONG refs = 0;
  Counted object;
};

// Static, because the plain function below has no other way to reach a factory.
Factory gModuleFactory;

HRESULT moduleGetClassObject(const GUID& clsid, const IID& iid, void** out) {
  if (!(clsid == kClass)) return CLASS_E_CLASSNOTAVAILABLE;
  return gModuleFactory.QueryInterface(iid, out);
}

TEST(ClassIds, BracedTextReadsBackAndEverythingElseIsRefused) {
  struct Case {
    std::u16string text;
    HRESULT expected;
  };
  // Each refused row breaks the form differently: no braces, no closing brace, a G among the
  // digits, an underscore for a hyphen, a trailing space, no text.
  const Case cases[] = {
      {u"{8856F961-340A-11D0-A96B-00C04FD705A2}", S_OK},
      {u"{8856f961-340a-11d0-a96b-00c04fd705a2}", S_OK},
      {u"8856F961-340A-11D0-A96B-00C04FD705A2", CO_E_CLASSSTRING},
      {u"{8856F961-340A-11D0-A96B-00C04FD705A2", CO_E_CLASSSTRING},
      {u"{8856F961-340A-11D0-A96B-00C04FD705AG}", CO_E_CLASSSTRING},
      {u"{8856F961_340A-11D0-A96B-00C04FD705A2}", CO_E_CLASSSTRING},
      {u"{8856F961-340A-11D0-A96B-00C04FD705A2} ", CO_E_CLASSSTRING},
      {u"", CO_E_CLASSSTRING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    // Starts nonzero, so a refused text passes only if the parser itself writes GUID_NULL.
    GUID g{1, 2, 3, {4}};
    EXPECT_EQ(CLSIDFromString(c.text, &g), c.expected);
    EXPECT_TRUE(g == (c.expected == S_OK ? kClass : GUID_NULL));
  }
  EXPECT_EQ(StringFromGUID(kClass), u"{8856F961-340A-11D0-A96B-00C04FD705A2}");
}

TEST(ClassRegistry, CreatesRegisteredClassesOnlyAndGivesItsReferencesBack) {
  Factory factory;
  GUID g{};
  EXPECT_EQ(CLSIDFromProgID(u"Fake.Control", &g), CO_E_CLASSSTRING);
  // Non-null beforehand, so the null check below proves that a failed creation clears it.
  void* out = &g;
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(out, nullptr);

  RegisterClassFactory(kClass, &factory);
  RegisterProgID(u"Fake.Control", kClass);
  EXPECT_EQ(factory.refs, 1u);
  ASSERT_EQ(CLSIDFromProgID(u"fake.CONTROL", &g), S_OK);
  ASSERT_EQ(CoCreateInstance(g, nullptr, CLSCTX_ALL, IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<IUnknown*>(&factory.object));
  EXPECT_EQ(factory.object.refs, 1u);
  EXPECT_EQ(factory.refs, 1u);  // the creation's own reference went back
  static_cast<IUnknown*>(out)->Release();
  Counted outer;
  EXPECT_EQ(CoCreateInstance(kClass, &outer, CLSCTX_ALL, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  // The factory is found and asked, but its object knows only IUnknown.
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IID_IClassFactory, &out), E_NOINTERFACE);

  // Must run before factory leaves scope, since the registry still holds a reference to this stack
  // object.
  ClearClassRegistry();
  EXPECT_EQ(factory.refs, 0u);
  EXPECT_EQ(CLSIDFromProgID(u"Fake.Control", &g), CO_E_CLASSSTRING);
}

TEST(ClassRegistry, AClassObjectIsAskedForItsFactoryWhichIsGivenBack) {
  void* out = nullptr;
  ASSERT_EQ(CreateInstanceFromClassObject(&moduleGetClassObject, kClass, IID_IUnknown, &out), S_OK);
  EXPECT_EQ(gModuleFactory.refs, 0u);
  EXPECT_EQ(gModuleFactory.object.refs, 1u);
  static_cast<IUnknown*>(out)->Release();
  const GUID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(CreateInstanceFromClassObject(&moduleGetClassObject, other, IID_IUnknown, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(CreateInstanceFromClassObject(nullptr, kClass, IID_IUnknown, &out), CLASS_E_CLASSNOTAVAILABLE);
  // The first creation left an address here, so null shows that a refused call cleared it.
  EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace platform::com
