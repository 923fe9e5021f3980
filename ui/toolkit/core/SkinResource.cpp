/*
 * Maps skin paths onto the installed loader: LoadSkinResource strips the prefix and hands the rest
 * to the DPI folder search. One SkinSource holds the loader, prefix and zip selection, and several
 * getters return references into it, so a later setter call changes what they show. Until
 * SetResLoader has run, the prefix is empty and no path resolves.
 */
#include "ui/toolkit/core/SkinResource.h"

#include <utility>

#include "ui/toolkit/core/DpiResource.h"

namespace UiLib {
namespace {

struct SkinSource {
  IResLoader* loader = nullptr;
  CUIString prefix;
  CUIString zipName;
  unsigned memZipSize = 0;
  std::vector<unsigned char> memZip;
};

SkinSource& skinSource() {
  static SkinSource* source = new SkinSource;  // read by windows torn down at exit
  return *source;
}

}  // namespace

void SetResLoader(IResLoader* loader) {
  skinSource().loader = loader;
  skinSource().prefix = u"Plenko";
}

IResLoader* GetResLoader() { return skinSource().loader; }

const CUIString& GetSkinPrefix() { return skinSource().prefix; }

CUIString StripSkinPrefix(const char16_t* path) {
  const CUIString& prefix = skinSource().prefix;
  if (!path || prefix.IsEmpty()) return CUIString();
  const CUIString text(path);
  const int n = prefix.GetLength();
  // Requires at least one character after the separator: "Plenko/" has length 7, equal to n + 1,
  // and is rejected, while "Plenko/x" has 8 and gives "x".
  if (text.GetLength() <= n + 1 || text.Left(n) != prefix.GetData()) return CUIString();
  if (text[n] != u'\\' && text[n] != u'/') return CUIString();
  return text.Mid(n + 1);
}

TResourceBufferUI* LoadSkinResource(const char16_t* path, bool noOtherScales) {
  IResLoader* loader = skinSource().loader;
  if (!loader) return nullptr;
  const CUIString stripped = StripSkinPrefix(path);
  // A null path ends here too, since StripSkinPrefix answers it with an empty string.
  if (stripped.IsEmpty()) return nullptr;
  return LoadWithDpiFolders(loader, stripped, noOtherScales);
}

void SetResourceZip(const char16_t* name) {
  SkinSource& source = skinSource();
  if (source.zipName == name) return;
  // The recorded memory package size and bytes stay as they were.
  source.zipName = name;
}

void SetResourceMemZip(unsigned size) {
  skinSource().zipName = u"membuffer";
  skinSource().memZipSize = size;
}

const CUIString& GetResourceZip() { return skinSource().zipName; }

unsigned GetResourceMemZipSize() { return skinSource().memZipSize; }

// Taken by value and moved in, so a caller that moves its vector avoids a copy; pointers into the
// previous bytes become invalid.
void SetResourceMemZipBuffer(std::vector<unsigned char> bytes) { skinSource().memZip = std::move(bytes); }

const std::vector<unsigned char>& GetResourceMemZipBuffer() { return skinSource().memZip; }

}  // namespace UiLib
