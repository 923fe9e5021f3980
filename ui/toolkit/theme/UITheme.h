// A theme: colours, fonts, images, multi-status images and styles read from
// a theme file of the skin, with a parent theme whose entries show through.
// The process holds a default theme and a current theme (whose parent is the
// default); every window keeps a window theme of its own over the current
// one. Lookups search this theme, then its parents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ui/toolkit/core/UIString.h"
#include "ui/toolkit/markup/MarkupDocument.h"
#include "ui/toolkit/theme/StyleTarget.h"
#include "ui/toolkit/theme/ThemeEntries.h"

namespace UiLib {

class CUITheme {
 public:
  // Includes nest at most this deep; deeper ones are skipped.
  static constexpr int kMaxIncludeDepth = 16;
  // One load (a file with all it includes) reads at most this many files
  // and this many bytes of them; the includes past either are skipped. A
  // file may include another many times, at every level, so that depth
  // alone would let a few small files be read without end.
  static constexpr int kMaxFilesALoad = 1024;
  static constexpr size_t kMaxBytesALoad = 32 << 20;

  explicit CUITheme(CUITheme* parent = nullptr) : parent_(parent) {}
  CUITheme(const CUITheme&) = delete;
  CUITheme& operator=(const CUITheme&) = delete;
  // A theme that dies while it is the current or the default one stops
  // being it, so that no later lookup reaches freed memory.
  ~CUITheme();

  CUITheme* GetParent() const { return parent_; }
  void SetParent(CUITheme* parent) { parent_ = parent; }

  // The process-wide themes (not owned). Making a theme the default makes
  // it the current theme's parent; making one current gives it the default
  // as parent.
  void SetAsDefaultTheme();
  void SetAsCurrentTheme();
  static CUITheme* GetCurrent();
  static CUITheme* GetDefault();
  static CUITheme* GetCurrentTheme() { return GetCurrent(); }

  // Reads a theme file of the skin (a skin path, "Plenko\..."): its entries
  // replace those of the same id. False when the file is missing, malformed
  // or has no root element; entries read before stay.
  bool LoadFromFile(const char16_t* path);
  // The entries of another theme file enter this theme; the path is not
  // remembered.
  bool Include(const char16_t* path);
  // Reloads the parents first, then this theme from its file (false for a
  // theme without one).
  bool Reload();
  void Clear();
  const CUIString& GetPath() const { return path_; }

  std::shared_ptr<CStyle> GetStyle(const char16_t* id) const;
  std::shared_ptr<CThemeFont> GetFont(const char16_t* id) const;
  std::shared_ptr<ThemeImage> GetImage(const char16_t* id) const;
  std::shared_ptr<CThemeMultiStatusImage> GetMultiStatusImage(const char16_t* id) const;
  std::shared_ptr<CThemeColor> GetColor(const char16_t* id) const;
  // The colour's ARGB value; 0 when no theme of the chain has it.
  uint32_t GetColorValue(const char16_t* id) const;
  // This theme's default font, else the parent's.
  std::shared_ptr<CThemeFont> GetDefaultFont() const;
  // Applies the style of that id to the target; false when there is none.
  bool ApplyStyle(const char16_t* id, IStyleTarget* target) const;

 private:
  template <class Entry>
  using EntryMap = std::map<CUIString, std::shared_ptr<Entry>, ThemeIdLess>;

  bool loadInto(const char16_t* path, CMarkupDocumentUI& document);
  void parseElement(const CMarkupNodeUI& node);
  void parseStyle(const CMarkupNodeUI& node);
  void parseColor(const CMarkupNodeUI& node);
  void parseFont(const CMarkupNodeUI& node);
  void parseImage(const CMarkupNodeUI& node);
  void parseMultiStatusImage(const CMarkupNodeUI& node);

  template <class Entry>
  static std::shared_ptr<Entry> find(const CUITheme* theme, EntryMap<Entry> CUITheme::*map, const char16_t* id);

  CUIString path_;
  std::unique_ptr<CMarkupDocumentUI> document_;
  EntryMap<CStyle> styles_;
  EntryMap<CThemeColor> colors_;
  EntryMap<CThemeMultiStatusImage> multiStatusImages_;
  EntryMap<CThemeFont> fonts_;
  EntryMap<ThemeImage> images_;
  CUIString defaultFontId_;
  CUITheme* parent_;
  // The files being read, outermost first (normalised), so that a file
  // that includes itself is read once.
  std::vector<CUIString> reading_;
  // What the load under way has read so far.
  int filesRead_ = 0;
  size_t bytesRead_ = 0;
};

}  // namespace UiLib
