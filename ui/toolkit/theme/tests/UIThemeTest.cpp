// Themes read from theme files made by the test, checked with xmllint and
// packed with skin_pack, through the kit's skin loader.
#include "ui/toolkit/theme/UITheme.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/testing/PythonReference.h"
#include "ui/testing/TestSkin.h"
#include "ui/toolkit/core/SkinResource.h"

using UiLib::CUIString;
using UiLib::CUITheme;
using UiLib::testing::TestSkin;

namespace {

std::string narrow(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

struct Recorder : UiLib::IStyleTarget {
  std::vector<std::pair<std::string, std::string>> pairs;
  void ApplyStyleAttribute(const char16_t* name, const char16_t* value) override {
    pairs.emplace_back(narrow(name), narrow(value));
  }
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string theme(const std::string& body) { return "<?xml version=\"1.0\"?>\n<Theme>\n" + body + "</Theme>\n"; }

class ThemeFiles : public ::testing::Test {
 protected:
  void addTheme(const std::string& path, const std::string& body) { ASSERT_EQ(skin_.addXml(path, theme(body)), ""); }
  void install() { ASSERT_EQ(skin_.install(), ""); }

  TestSkin skin_;
};

}  // namespace

// Every colour form against the formulas computed by Python: plain
// six-digit colours gain an opaque alpha, eight digits keep theirs, opacity
// replaces the alpha byte, blends mix channel by channel.
TEST_F(ThemeFiles, ColourValuesMatchThePythonFormulas) {
  struct Case {
    const char* id;
    const char* attributes;  // of the Color element
    const char* text;        // its text
    // For the reference: colour, opacity (None), blend colour, weight (None).
    const char* python;
  };
  const Case cases[] = {
      {"plain", "color=\"#336699\"", "", "0x336699, None, 0, None"},
      {"nohash", "color=\"336699\"", "", "0x336699, None, 0, None"},
      {"argb", "color=\"#80336699\"", "", "0x80336699, None, 0, None"},
      {"zero", "color=\"#000000\"", "", "0x000000, None, 0, None"},
      {"half", "color=\"#336699\" opacity=\"0.5\"", "", "0x336699, 0.5, 0, None"},
      {"one", "color=\"#336699\" opacity=\"1\"", "", "0x336699, 1.0, 0, None"},
      {"over", "color=\"#336699\" opacity=\"7\"", "", "0x336699, 1.0, 0, None"},
      {"under", "color=\"#336699\" opacity=\"-2\"", "", "0x336699, 0.0, 0, None"},
      {"third", "color=\"#10203040\" opacity=\"0.333\"", "", "0x10203040, 0.333, 0, None"},
      {"blend", "color=\"#000000\" blendcolor=\"#FFFFFF\" blendopacity=\"0.5\"", "", "0, None, 0xFFFFFF, 0.5"},
      {"blend2", "color=\"#FF8000\" opacity=\"0.25\" blendcolor=\"#0040FF\" blendopacity=\"0.3\"", "",
       "0xFF8000, 0.25, 0x0040FF, 0.3"},
      {"blendwide", "color=\"#123456\" blendcolor=\"#ABCDEF\" blendopacity=\"1.5\"", "",
       "0x123456, None, 0xABCDEF, 1.5"},
      {"text", "", "  #C0FFEE", "0xC0FFEE, None, 0, None"},
      {"textwithopacity", "opacity=\"0.2\"", "\n\t0A0B0C", "0x0A0B0C, 0.2, 0, None"},
  };
  std::string body, rows;
  for (const Case& c : cases) {
    body += std::string("  <Color id=\"") + c.id + "\" " + c.attributes + ">" + c.text + "</Color>\n";
    rows += std::string("(") + c.python + "),";
  }
  addTheme("theme/colors.xml", body);
  install();
  CUITheme t;
  ASSERT_TRUE(t.LoadFromFile(u"Plenko\\theme\\colors.xml"));

  // The formulas as written: blends truncate each channel, opacity scales
  // to a byte, and a colour without opacity gets alpha 0xFF when it has none.
  const std::string python = R"(
import numpy as np
rows = [)" + rows + R"(]
for color, opacity, blend, weight in rows:
    if weight is not None:
        w = np.float32(weight); o = 0.0 if opacity is None else float(np.float32(min(max(opacity, 0.0), 1.0)))
        ch = [int(((color >> s) & 255) * (1 - float(w)) + ((blend >> s) & 255) * float(w)) & 255 for s in (16, 8, 0)]
        a = int(o * (1 - float(w)) * 255 + float(w) * 255) & 255
        v = a << 24 | ch[0] << 16 | ch[1] << 8 | ch[2]
    elif opacity is None:
        v = color | 0xFF000000 if color <= 0xFFFFFF else color
    elif float(np.float32(min(max(opacity, 0.0), 1.0))) == 1.0:
        v = color | 0xFF000000
    else:
        v = (int(np.float32(min(max(opacity, 0.0), 1.0)) * np.float32(255)) & 255) << 24 | color
    print('%08X' % v)
)";
  const UiLib::testing::PythonResult expected = UiLib::testing::runPython(python);
  ASSERT_TRUE(expected.ok) << expected.error;
  std::string got;
  for (const Case& c : cases) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X\n", t.GetColorValue(wide(c.id).c_str()));
    got += hex;
  }
  EXPECT_EQ(got, expected.out);
  EXPECT_EQ(t.GetColorValue(u"blend"), 0x7F7F7F7Fu);
  EXPECT_EQ(t.GetColorValue(u"half"), 0x7F336699u);
  EXPECT_EQ(t.GetColorValue(u"argb"), 0x80336699u);
  EXPECT_EQ(t.GetColorValue(u"missing"), 0u);
}

// Elements the loader drops or ignores, and what they leave.
TEST_F(ThemeFiles, ElementsWithoutIdOrValueAreDropped) {
  addTheme("t.xml",
           "  <Color color=\"#112233\"/>\n"
           "  <Color id=\"empty\"></Color>\n"
           "  <Color id=\"blank\">   </Color>\n"
           "  <Font name=\"DejaVu Sans\"/>\n"
           "  <Image file=\"a.png\"/>\n"
           "  <Style width=\"3\"/>\n"
           "  <Unknown id=\"x\" color=\"#123456\"/>\n"
           "  <color id=\"lower\" color=\"#123456\"/>\n"
           "  <Color ID=\"caps\" color=\"#123456\"/>\n"
           "  <Color id=\"kept\" color=\"#123456\"/>\n");
  install();
  CUITheme t;
  ASSERT_TRUE(t.LoadFromFile(u"Plenko/t.xml"));
  for (const char16_t* id : {u"", u"empty", u"blank", u"x", u"lower", u"caps"}) EXPECT_EQ(t.GetColorValue(id), 0u);
  EXPECT_EQ(t.GetColorValue(u"kept"), 0xFF123456u);
  EXPECT_FALSE(t.GetFont(u""));
  EXPECT_FALSE(t.GetImage(u""));
  EXPECT_FALSE(t.GetStyle(u""));
}

// Styles apply their attributes in name order, a parent's first; a second
// "id" is an attribute; a "parent" without the prefix is ignored; cycles of
// parents end.
TEST_F(ThemeFiles, StylesApplyParentsFirstAndNamesInOrder) {
  addTheme("s.xml",
           "  <Style id=\"base\" width=\"10\" height=\"20\" text=\"base\"/>\n"
           "  <Style id=\"child\" parent=\"@style:base\" text=\"child\" b=\"2\" a=\"1\"/>\n"
           "  <Style id=\"bare\" parent=\"base\" z=\"1\"/>\n"
           "  <Style id=\"loop1\" parent=\"@style:loop2\" one=\"1\"/>\n"
           "  <Style id=\"loop2\" parent=\"@style:loop1\" two=\"2\"/>\n"
           "  <Style id=\"self\" parent=\"@style:self\" s=\"s\"/>\n"
           "  <Style id=\"orphan\" parent=\"@style:nowhere\" o=\"o\"/>\n");
  install();
  CUITheme t;
  ASSERT_TRUE(t.LoadFromFile(u"Plenko\\s.xml"));
  const std::pair<const char16_t*, Pairs> cases[] = {
      {u"child", {{"height", "20"}, {"text", "base"}, {"width", "10"}, {"a", "1"}, {"b", "2"}, {"text", "child"}}},
      {u"bare", {{"z", "1"}}},
      {u"loop1", {{"two", "2"}, {"one", "1"}}},
      {u"loop2", {{"one", "1"}, {"two", "2"}}},
      {u"self", {{"s", "s"}}},
      {u"orphan", {{"o", "o"}}},
  };
  for (const auto& [id, expected] : cases) {
    Recorder r;
    ASSERT_TRUE(t.ApplyStyle(id, &r)) << narrow(id);
    EXPECT_EQ(r.pairs, expected) << narrow(id);
  }
  // A repeated attribute is not XML (xmllint would refuse it), but the
  // toolkit's parser reads it: a second "id" is an ordinary attribute.
  skin_.add("dup.xml", "<Theme><Style id=\"twice\" id=\"other\" k=\"v\"/></Theme>");
  install();
  CUITheme dup;
  ASSERT_TRUE(dup.LoadFromFile(u"Plenko\\dup.xml"));
  Recorder twice;
  ASSERT_TRUE(dup.ApplyStyle(u"twice", &twice));
  EXPECT_EQ(twice.pairs, (Pairs{{"id", "other"}, {"k", "v"}}));
  Recorder none;
  EXPECT_FALSE(t.ApplyStyle(u"nowhere", &none));
  EXPECT_TRUE(none.pairs.empty());
}

// A parent style is looked up from the theme that defined the child, so a
// window theme over it sees the same parent.
TEST_F(ThemeFiles, ParentStylesResolveFromTheDefiningTheme) {
  addTheme("base.xml",
           "  <Style id=\"base\" color=\"base\"/>\n  <Style id=\"child\" parent=\"@style:base\" x=\"1\"/>\n");
  addTheme("over.xml", "  <Style id=\"base\" color=\"over\"/>\n");
  install();
  CUITheme lower;
  ASSERT_TRUE(lower.LoadFromFile(u"Plenko\\base.xml"));
  CUITheme upper(&lower);
  ASSERT_TRUE(upper.LoadFromFile(u"Plenko\\over.xml"));
  Recorder r;
  ASSERT_TRUE(upper.ApplyStyle(u"child", &r));
  EXPECT_EQ(r.pairs, (Pairs{{"color", "base"}, {"x", "1"}}));
}

// Includes: entries of included files enter the theme, later definitions
// win (also across files), a file including itself directly or through
// another is read once, a missing include is skipped, and nesting stops at
// sixteen levels while the rest of each file still loads.
TEST_F(ThemeFiles, IncludesMergeInOrderAndEndOnCycles) {
  addTheme("main.xml",
           "  <Color id=\"a\" color=\"#000001\"/>\n"
           "  <IncludeTheme source=\"Plenko\\inc\\one.xml\"/>\n"
           "  <Color id=\"b\" color=\"#000002\"/>\n"
           "  <IncludeTheme source=\"Plenko\\inc\\missing.xml\"/>\n"
           "  <IncludeTheme source=\"Plenko/main.xml\"/>\n"
           "  <Color id=\"c\" color=\"#000003\"/>\n");
  addTheme("inc/one.xml",
           "  <Color id=\"a\" color=\"#0000A1\"/>\n"
           "  <Color id=\"b\" color=\"#0000B1\"/>\n"
           "  <Color id=\"c\" color=\"#0000C1\"/>\n"
           "  <Color id=\"one\" color=\"#000011\"/>\n"
           "  <IncludeTheme source=\"Plenko\\INC\\two.xml\"/>\n");
  addTheme("inc/two.xml",
           "  <IncludeTheme source=\"plenko_not_a_skin_path.xml\"/>\n"
           "  <IncludeTheme source=\"Plenko\\main.xml\"/>\n"
           "  <IncludeTheme source=\"Plenko\\inc\\one.xml\"/>\n"
           "  <Color id=\"two\" color=\"#000022\"/>\n"
           "  <Color id=\"c\" color=\"#0000C2\"/>\n");
  // A chain of 20 files, each including the next before its own colour.
  for (int i = 0; i < 20; ++i)
    addTheme("deep/" + std::to_string(i) + ".xml",
             "  <IncludeTheme source=\"Plenko\\deep\\" + std::to_string(i + 1) + ".xml\"/>\n  <Color id=\"d" +
                 std::to_string(i) + "\" color=\"#0000" + (i < 10 ? "0" : "") + std::to_string(i) + "\"/>\n");
  install();

  CUITheme t;
  ASSERT_TRUE(t.LoadFromFile(u"Plenko\\main.xml"));
  struct Case {
    const char16_t* id;
    uint32_t value;
  };
  const Case cases[] = {
      {u"a", 0xFF0000A1}, {u"b", 0xFF000002}, {u"c", 0xFF000003}, {u"one", 0xFF000011}, {u"two", 0xFF000022},
  };
  for (const Case& c : cases) EXPECT_EQ(t.GetColorValue(c.id), c.value) << narrow(c.id);
  // Reading main again from a theme that already has it changes nothing.
  ASSERT_TRUE(t.Reload());
  for (const Case& c : cases) EXPECT_EQ(t.GetColorValue(c.id), c.value) << narrow(c.id);

  CUITheme deep;
  ASSERT_TRUE(deep.LoadFromFile(u"Plenko\\deep\\0.xml"));
  // The outer file and fifteen includes are read; the sixteenth level on is not.
  for (int i = 0; i < 20; ++i) {
    const std::u16string id = u"d" + wide(std::to_string(i));
    EXPECT_EQ(deep.GetColorValue(id.c_str()) != 0, i < CUITheme::kMaxIncludeDepth) << i;
  }
}

// A file may include another many times at every level: one load reads a
// bounded number of files, skips the includes past it (the rest of each
// file still loads), and the next load starts afresh.
TEST_F(ThemeFiles, ALoadReadsABoundedNumberOfFiles) {
  // Each fan file includes the next twelve times: 1 + 12 + 144 + 1728 reads
  // to the leaf, past the bound.
  for (int level = 0; level < 3; ++level) {
    std::string body;
    for (int i = 0; i < 12; ++i)
      body += "  <IncludeTheme source=\"Plenko\\fan\\" + std::to_string(level + 1) + ".xml\"/>\n";
    addTheme("fan/" + std::to_string(level) + ".xml", body);
  }
  addTheme("fan/3.xml", "  <Color id=\"leaf\" color=\"#000001\"/>\n");
  addTheme("late.xml", "  <Color id=\"late\" color=\"#000002\"/>\n");
  addTheme("main.xml",
           "  <IncludeTheme source=\"Plenko\\fan\\0.xml\"/>\n"
           "  <IncludeTheme source=\"Plenko\\late.xml\"/>\n"
           "  <Color id=\"own\" color=\"#000003\"/>\n");
  // Twenty files each including the next twenty times: read without a
  // bound, this would be 20^19 files.
  for (int level = 0; level < 20; ++level) {
    std::string body;
    for (int i = 0; i < 20; ++i)
      body += "  <IncludeTheme source=\"Plenko\\wide\\" + std::to_string(level + 1) + ".xml\"/>\n";
    addTheme("wide/" + std::to_string(level) + ".xml", body + "  <Color id=\"wide\" color=\"#000004\"/>\n");
  }
  install();

  CUITheme t;
  ASSERT_TRUE(t.LoadFromFile(u"Plenko\\main.xml"));
  EXPECT_EQ(t.GetColorValue(u"leaf"), 0xFF000001);
  EXPECT_EQ(t.GetColorValue(u"late"), 0u) << "an include past the bound was read";
  EXPECT_EQ(t.GetColorValue(u"own"), 0xFF000003);
  // Another load is read on a bound of its own.
  ASSERT_TRUE(t.Include(u"Plenko\\late.xml"));
  EXPECT_EQ(t.GetColorValue(u"late"), 0xFF000002);

  CUITheme wide;
  ASSERT_TRUE(wide.LoadFromFile(u"Plenko\\wide\\0.xml"));
  EXPECT_EQ(wide.GetColorValue(u"wide"), 0xFF000004);
}

TEST_F(ThemeFiles, FontsImagesAndMultiStatusImages) {
  addTheme("f.xml",
           "  <Font id=\"title\" name=\"DejaVu Sans\" size=\"18\" bold=\"true\" underline=\"TRUE\" italic=\"true\"/>\n"
           "  <Font id=\"plain\" name=\"DejaVu Serif\"/>\n"
           "  <Font id=\"body\" name=\"DejaVu Sans Mono\" size=\"13\" default=\"true\"/>\n"
           "  <Image id=\"logo\" file=\"file='logo.png' corner='2,2,2,2'\"/>\n"
           "  <MultiStatusImage id=\"btn\" normalimage=\"n.png\" hotimage=\"h.png\" pushedimage=\"\" "
           "bkimage=\"bk.png\" textcolor=\"#FF0000\"/>\n");
  addTheme("parent.xml", "  <Font id=\"pdef\" name=\"DejaVu Serif\" size=\"9\" default=\"true\"/>\n");
  install();
  CUITheme parent;
  ASSERT_TRUE(parent.LoadFromFile(u"Plenko\\parent.xml"));
  CUITheme t(&parent);
  ASSERT_TRUE(t.LoadFromFile(u"Plenko\\f.xml"));

  auto title = t.GetFont(u"title");
  ASSERT_TRUE(title);
  EXPECT_EQ(narrow(title->faceName), "DejaVu Sans");
  EXPECT_EQ(title->size, 18);
  EXPECT_TRUE(title->bold);
  EXPECT_FALSE(title->underline);  // only "true" is true
  EXPECT_TRUE(title->italic);
  auto plain = t.GetFont(u"plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->size, 12);
  ASSERT_TRUE(t.GetDefaultFont());
  EXPECT_EQ(narrow(t.GetDefaultFont()->GetId()), "body");
  // A theme without a default font asks its parent.
  CUITheme window(&t);
  EXPECT_EQ(window.GetDefaultFont(), t.GetDefaultFont());
  CUITheme empty(&parent);
  ASSERT_TRUE(empty.GetDefaultFont());
  EXPECT_EQ(narrow(empty.GetDefaultFont()->GetId()), "pdef");

  ASSERT_TRUE(t.GetImage(u"logo"));
  EXPECT_EQ(narrow(t.GetImage(u"logo")->GetImageString()), "file='logo.png' corner='2,2,2,2'");

  auto button = t.GetMultiStatusImage(u"btn");
  ASSERT_TRUE(button);
  EXPECT_EQ(narrow(button->GetNormalImage()), "n.png");
  EXPECT_EQ(narrow(button->GetHotImage()), "h.png");
  EXPECT_EQ(narrow(button->GetPushedImage()), "");
  EXPECT_EQ(narrow(button->GetBkImage()), "bk.png");
  Recorder r;
  button->ApplyTo(&r);
  EXPECT_EQ(r.pairs, (Pairs{{"bkimage", "bk.png"},
                            {"hotimage", "h.png"},
                            {"normalimage", "n.png"},
                            {"pushedimage", ""},
                            {"textcolor", "#FF0000"}}));
}

// Failed loads, lookups through parents, reload order, clearing, and the
// process's default and current themes.
TEST_F(ThemeFiles, LoadingFailuresParentsReloadAndProcessThemes) {
  addTheme("good.xml", "  <Color id=\"x\" color=\"#010203\"/>\n");
  skin_.add("bad.xml", "<Theme><Color id=\"x\" color=\"#010203\"></Theme>");
  skin_.add("empty.xml", "");
  addTheme("parent.xml", "  <Color id=\"p\" color=\"#0A0B0C\"/>\n");
  install();

  CUITheme t;
  for (const char16_t* path : {u"Plenko\\missing.xml", u"Plenko\\bad.xml", u"Plenko\\empty.xml", u"good.xml", u"Plenko",
                               u"Plenko\\", u"Other\\good.xml"})
    EXPECT_FALSE(t.LoadFromFile(path)) << narrow(path);
  EXPECT_FALSE(t.Reload());  // the last path is remembered and still fails
  CUITheme unnamed;
  EXPECT_FALSE(unnamed.Reload());

  CUITheme parent;
  ASSERT_TRUE(parent.LoadFromFile(u"Plenko\\parent.xml"));
  CUITheme child(&parent);
  ASSERT_TRUE(child.LoadFromFile(u"Plenko/good.xml"));
  EXPECT_EQ(child.GetColorValue(u"p"), 0xFF0A0B0Cu);
  EXPECT_EQ(parent.GetColorValue(u"x"), 0u);
  // A held entry survives a reload of its theme.
  auto held = child.GetColor(u"x");
  parent.Clear();
  EXPECT_EQ(child.GetColorValue(u"p"), 0u);
  ASSERT_TRUE(child.Reload());  // reloads the parent first
  EXPECT_EQ(child.GetColorValue(u"p"), 0xFF0A0B0Cu);
  EXPECT_EQ(held->GetValue(), 0xFF010203u);

  // Default and current: whichever comes second links them.
  CUITheme defaults, current;
  current.SetAsCurrentTheme();
  EXPECT_EQ(CUITheme::GetCurrent(), &current);
  defaults.SetAsDefaultTheme();
  EXPECT_EQ(current.GetParent(), &defaults);
  CUITheme next;
  next.SetAsCurrentTheme();
  EXPECT_EQ(next.GetParent(), &defaults);
  EXPECT_EQ(CUITheme::GetDefault(), &defaults);
}

// A theme freed while it is the current or the default one leaves neither
// behind: a window manager made later reads the current theme's font, which
// must not come from freed memory.
TEST(UITheme, AFreedThemeIsNoLongerCurrentOrDefault) {
  auto defaults = std::make_unique<CUITheme>();
  auto current = std::make_unique<CUITheme>();
  defaults->SetAsDefaultTheme();
  current->SetAsCurrentTheme();
  ASSERT_EQ(current->GetParent(), defaults.get());
  defaults.reset();
  EXPECT_EQ(CUITheme::GetDefault(), nullptr);
  EXPECT_EQ(current->GetParent(), nullptr);
  EXPECT_EQ(CUITheme::GetCurrent(), current.get());
  current.reset();
  EXPECT_EQ(CUITheme::GetCurrent(), nullptr);
  // Another theme's end leaves the process-wide ones alone.
  CUITheme kept;
  kept.SetAsCurrentTheme();
  { CUITheme other; }
  EXPECT_EQ(CUITheme::GetCurrent(), &kept);
}

// Without a loader nothing loads, and skin paths must carry the prefix and a
// separator.
TEST(SkinResource, PrefixIsStrippedOrTheLoadRefused) {
  UiLib::SetResLoader(nullptr);
  EXPECT_EQ(UiLib::LoadSkinResource(u"Plenko\\a.xml", true), nullptr);
  struct Case {
    const char16_t* path;
    const char* stripped;
  };
  const Case cases[] = {
      {u"Plenko\\a.xml", "a.xml"},
      {u"Plenko/dir/a.xml", "dir/a.xml"},
      {u"Plenko\\x", "x"},
      {u"Plenko\\", ""},
      {u"Plenko", ""},
      {u"Plenkoa.xml", ""},
      {u"plenko\\a.xml", ""},
      {u"\\Plenko\\a", ""},
      {u"", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(narrow(UiLib::StripSkinPrefix(c.path)), c.stripped) << narrow(c.path);
  // Zip sources are only recorded: skin files still come through the loader.
  UiLib::SetResourceZip(u"skin.zip");
  EXPECT_EQ(narrow(UiLib::GetResourceZip()), "skin.zip");
  UiLib::SetResourceMemZip(1024);
  EXPECT_EQ(narrow(UiLib::GetResourceZip()), "membuffer");
  EXPECT_EQ(UiLib::LoadSkinResource(u"Plenko\\a.xml", true), nullptr);
}
