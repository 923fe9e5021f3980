// Generated well-formed documents in the subset the toolkit's parser reads
// (a byte-order mark, comments, the XML declaration, the five entities, runs
// of spaces, non-ASCII names and text) must give TinyXML 1's element tree:
// names, attribute order, decoded values and the text of leaf elements. Each
// document is also checked by xmllint, so that the generator writes XML and
// not just what both parsers happen to accept.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/TextConv.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "ui/toolkit/markup/MarkupDocument.h"

using UiLib::CMarkupDocumentUI;
using UiLib::CMarkupNodeUI;

namespace {

// The tree from which the markup is written. The parsers are compared with each other and not with
// this tree, so its values matter only as input to write.
struct GeneratedElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // decoded values
  std::string text;                                             // decoded; leaves only
  std::vector<GeneratedElement> children;
};

// Makes a random tree with element and then turns it into markup with document. Both draw from the
// same random_, so a seed repeats a document only while the calls and their order stay the same;
// an added pick changes everything drawn after it.
class DocumentGenerator {
 public:
  explicit DocumentGenerator(uint32_t seed) : random_(seed) {}

  GeneratedElement element(int depth) {
    GeneratedElement e;
    e.name = name();
    // The number at the end keeps attribute names unique within an element, as XML requires. An
    // element name with an odd count of bytes gets a0, a1 and so on, the others get random names;
    // "é" counts as two bytes.
    const int attributes = pick(0, depth == 0 ? 6 : 4);
    for (int i = 0; i < attributes; ++i)
      e.attributes.emplace_back(e.name.size() % 2 ? "a" + std::to_string(i) : name() + "_" + std::to_string(i),
                                value(pick(0, 24), false));
    // Elements at depth 4 get no children, which ends the recursion: a document has at most five
    // levels.
    const int children = depth >= 4 ? 0 : pick(0, depth == 0 ? 5 : 3);
    for (int i = 0; i < children; ++i) e.children.push_back(element(depth + 1));
    // Only childless elements get text, and about one in four of them stays empty.
    if (children == 0 && pick(0, 3) > 0) e.text = value(pick(1, 30), true);
    return e;
  }

  std::string document(const GeneratedElement& root) {
    std::string out;
    // The order is fixed by XML: a byte-order mark comes first, and nothing else, not even a
    // space, may stand before the declaration.
    if (pick(0, 2) == 0) out += "\xEF\xBB\xBF";
    if (pick(0, 1) == 0) out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + space();
    if (pick(0, 1) == 0) out += comment() + space();
    write(root, 0, out);
    if (pick(0, 1) == 0) out += space() + comment();
    return out + space();
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  std::string name() {
    // No digits here, because an XML name may contain but not start with one.
    static const std::vector<std::string> first = {"a", "B", "_", "w", "Q", "é", "名", "Ω", "z"};
    static const std::vector<std::string> rest = {"a", "b", "Z", "0", "9", "_", "ü", "字"};
    std::string out = first[pick(0, static_cast<int>(first.size()) - 1)];
    for (int n = pick(0, 6); n > 0; --n) out += rest[pick(0, static_cast<int>(rest.size()) - 1)];
    return out;
  }

  // A decoded value; text never starts or ends blank, so that TinyXML keeps it.
  std::string value(int length, bool text) {
    static const std::vector<std::string> units = {"a", "Z", "7", " ",  " ", " ", "&", "<",  ">", "\"",
                                                   "'", ";", "/", "\\", "=", "?", "é", "中", "😀", "#"};
    std::string out;
    for (int i = 0; i < length; ++i) out += units[pick(0, static_cast<int>(units.size()) - 1)];
    // The x and y make sure that the text is not blank throughout. One text in four then gets two
    // spaces before and three after, which both parsers have to keep.
    if (text) {
      out = "x" + out + "y";
      if (pick(0, 3) == 0) out = "  " + out + "   ";
    }
    return out;
  }

  std::string escape(const std::string& value) {
    std::string out;
    // Going byte by byte is enough: the bytes of a multi-byte UTF-8 character are all above 0x7F
    // and match no case. '&' and '<' must be escaped, and '"' because values are written in double
    // quotes. '>' and the apostrophe are legal either way, so both spellings are tried; no unit is
    // a ']', so a bare '>' cannot form the forbidden "]]>".
    for (char c : value) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        case '>': out += pick(0, 1) ? ">" : "&gt;"; break;
        case '\'': out += pick(0, 1) ? "'" : "&apos;"; break;
        default: out += c;
      }
    }
    return out;
  }

  std::string space() {
    static const std::vector<std::string> pieces = {"", " ", "\n", "\n  ", "\t", "  \n\n"};
    return pieces[pick(0, static_cast<int>(pieces.size()) - 1)];
  }

  std::string comment() {
    // XML allows no "--" inside a comment and no '-' right before its end; a text added here must
    // keep to that. Bare '<', '>' and '&' are legal.
    static const std::vector<std::string> texts = {"", " note ", " a < b > c & d ", " 中文 ", "-x"};
    return "<!--" + texts[pick(0, static_cast<int>(texts.size()) - 1)] + "-->";
  }

  void write(const GeneratedElement& e, int depth, std::string& out) {
    out += "<" + e.name;
    for (const auto& [key, value] : e.attributes)
      out += std::string(pick(1, 3), ' ') + key + "=\"" + escape(value) + "\"";
    // An element without content is written as "<a/>" or "<a></a>" with equal chance, since both
    // must give the same tree.
    if (e.children.empty() && e.text.empty() && pick(0, 1) == 0) {
      out += std::string(pick(0, 1), ' ') + "/>";
      return;
    }
    out += ">";
    if (e.children.empty()) {
      out += escape(e.text);
      // The comment follows the whole text and does not split it, so the text stays in one piece
      // for both parsers.
      if (pick(0, 4) == 0) out += comment();
    } else {
      for (const GeneratedElement& child : e.children) {
        // Between children there is only white space and comments, which lets compare expect blank
        // text in a parent.
        out += space() + std::string(2 * (depth + 1), ' ');
        write(child, depth + 1, out);
        if (pick(0, 4) == 0) out += space() + comment();
      }
      out += space();
    }
    out += "</" + e.name + std::string(pick(0, 1), ' ') + ">";
  }

  std::mt19937 random_;
};

std::string narrow(const char16_t* text) { return support::utf16ToUtf8(text); }

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// Walks both trees in step. A failing ASSERT leaves only the current call, so the callers go on
// with the next sibling and the test itself has to ask for failures afterwards.
void compare(const CMarkupNodeUI& ours, const TiXmlElement* theirs, const std::string& where) {
  ASSERT_TRUE(ours.IsValid()) << where;
  ASSERT_NE(theirs, nullptr) << where;
  const std::string path = where + "/" + theirs->Value();
  EXPECT_EQ(narrow(ours.TagName()), theirs->Value()) << path;
  int i = 0;
  for (const TiXmlAttribute* a = theirs->FirstAttribute(); a; a = a->Next(), ++i) {
    // Stops before an index past our count is read; the check after the loop catches the opposite
    // case, attributes that TinyXML does not have.
    ASSERT_LT(i, ours.AttributeCount()) << path;
    EXPECT_EQ(narrow(ours.AttributeNameAt(i)), a->Name()) << path;
    EXPECT_EQ(narrow(ours.AttributeValueAt(i)), a->Value()) << path << " @" << a->Name();
  }
  EXPECT_EQ(ours.AttributeCount(), i) << path;
  std::string text;
  for (const TiXmlNode* n = theirs->FirstChild(); n; n = n->NextSibling())
    if (n->ToText()) text += n->Value();
  const TiXmlElement* child = theirs->FirstChildElement();
  // Our parser keeps the white space before a first child as the parent's text, while TinyXML is
  // expected to make no text node of it, so a parent's text is tested for being blank and not for
  // equality.
  if (child) {
    EXPECT_TRUE(blank(narrow(ours.Text()))) << path;
    EXPECT_EQ(text, "") << path;
  } else {
    EXPECT_EQ(narrow(ours.Text()), text) << path;
  }
  CMarkupNodeUI ourChild = ours.FirstChild();
  // If our children run out first, ourChild is invalid and the ASSERT at the start of the nested
  // call reports it.
  for (; child; child = child->NextSiblingElement(), ourChild = ourChild.NextSibling()) compare(ourChild, child, path);
  EXPECT_FALSE(ourChild.IsValid()) << path << ": more children than TinyXML's";
}

}  // namespace

TEST(UiMarkupTinyXml, GeneratedDocumentsGiveTinyXmlsTree) {
  // Must come before the parsing: with condensing on, TinyXML would shrink runs of spaces that our
  // parser keeps. The setting is static, so it holds for the rest of the process.
  TiXmlBase::SetCondenseWhiteSpace(false);
  vantel::testing::TempDir dir;
  // The file names are gathered in the loop, so that xmllint starts once for all documents.
  std::vector<std::string> argv = {"xmllint", "--noout"};
  constexpr int kDocuments = 150;
  for (int n = 0; n < kDocuments; ++n) {
    // Fixed seeds, 1000 to 1149, make a failing document come back on the next run.
    DocumentGenerator generator(1000 + n);
    const std::string text = generator.document(generator.element(0));
    const std::string file = dir.file("doc" + std::to_string(n) + ".xml");
    std::ofstream(file, std::ios::binary) << text;
    argv.push_back(file);

    TiXmlDocument reference;
    reference.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    ASSERT_FALSE(reference.Error()) << file << ": " << reference.ErrorDesc();
    CMarkupDocumentUI doc;
    ASSERT_TRUE(doc.ParseUtf8(text.data(), text.size()))
        << file << ": " << narrow(doc.GetLastErrorMessage()) << " at " << narrow(doc.GetLastErrorLocation());
    compare(doc.RootNode(), reference.RootElement(), file);
    EXPECT_FALSE(doc.RootNode().NextSibling().IsValid()) << file;
    // Prints the first document that differs and ends the loop; xmllint still checks the files
    // written up to then.
    if (HasFailure()) {
      std::cerr << text << "\n";
      break;
    }
  }
  const auto lint = vantel::testing::runProcess(argv);
  EXPECT_EQ(lint.status, 0) << lint.describe();
  // With --noout a well-formed file prints nothing, so warnings fail the test too.
  EXPECT_EQ(lint.err, "");
}
