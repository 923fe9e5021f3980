/*
 * Runs the parser on small documents written in the tests and checks what its public calls answer.
 * Accepted markup is flattened by outline into one line, so a whole tree is compared as one
 * string; rejected markup is checked by its message, its location and the absence of a root node.
 * Further tests build markup at and just past the limits on nesting, size and attributes, and read
 * through an invalid node.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TextConv.h"
#include "ui/toolkit/markup/MarkupDocument.h"

using UiLib::CMarkupDocumentUI;
using UiLib::CMarkupNodeUI;

namespace {

// Passes the string's own size, so a NUL inside the markup reaches the parser instead of cutting
// the text short here.
bool parse(CMarkupDocumentUI& doc, const std::string& text) { return doc.ParseUtf8(text.data(), text.size()); }

// Gives null a text of its own, so that a comparison tells an invalid node's answer from an empty
// text.
std::string utf8(const char16_t* text) { return text ? support::utf16ToUtf8(text) : "<null>"; }

// name[attr=value,...](text){children}, the document's tree as one line.
std::string outline(const CMarkupNodeUI& node) {
  std::string out = utf8(node.TagName());
  if (node.HasAttributes()) {
    out += "[";
    for (int i = 0; i < node.AttributeCount(); ++i)
      out += (i ? "," : "") + utf8(node.AttributeNameAt(i)) + "=" + utf8(node.AttributeValueAt(i));
    out += "]";
  }
  // Character data is shown for childless elements only, so text before a child does not appear:
  // "<a>text before<b/></a>" gives "a{b()}".
  if (!node.HasChildren()) return out + "(" + utf8(node.Text()) + ")";
  out += "{";
  for (CMarkupNodeUI child = node.FirstChild(); child.IsValid(); child = child.NextSibling())
    out += outline(child) + (child.NextSibling().IsValid() ? " " : "");
  return out + "}";
}

// RootNode answers the first top-level element; the others are its siblings, so "<a/><b/>" gives
// "a() b()" and a document without elements gives an empty line.
std::string outlineAll(CMarkupDocumentUI& doc) {
  std::string out;
  for (CMarkupNodeUI node = doc.RootNode(); node.IsValid(); node = node.NextSibling())
    out += (out.empty() ? "" : " ") + outline(node);
  return out;
}

}  // namespace

TEST(UiMarkupParser, WellFormedMarkupAndTheParsersOwnRules) {
  struct Case {
    std::string markup;
    std::string expected;
  };
  // Entities are decoded once, so "&amp;amp;" becomes "&amp;" and not "&". An unknown entity or
  // one without its semicolon stays as written. The markup with a NUL needs its length of 11
  // given, since a std::string made from the bare literal would end at the NUL.
  const Case cases[] = {
      {"<a/>", "a()"},
      {"\xEF\xBB\xBF<a x=\"1\"/>", "a[x=1]()"},  // a byte-order mark is skipped
      {"<?xml version=\"1.0\"?>\n<!-- first -->\n<a>\n  <b k = \"v\">t</b><!-- x --><c/>\n</a>\n<!-- last -->",
       "a{b[k=v](t) c()}"},
      {"<a>x &amp; &lt;&gt;&quot;&apos; &copy; &amp</a>", "a(x & <>\"' &copy; &amp)"},
      {"<a v=\"&amp;amp; &#65; &lt\"/>", "a[v=&amp; &#65; &lt]()"},  // no character references
      {"<a>  two  spaces  </a>", "a(  two  spaces  )"},
      {"<a v=\"  x  y  \" w=\"\"/>", "a[v=  x  y  ,w=]()"},
      {"<a>unclosed", "a(unclosed)"},  // the top-level element may stay open
      {"<a><b>open child", "a{b(open child)}"},
      {"<a/><b/>", "a() b()"},
      {"<a>text before<b/></a>", "a{b()}"},
      {"<élément ñ=\"ü\">名前</élément>", "élément[ñ=ü](名前)"},
      {"", ""},
      {"  \n ", ""},
      {"<!-- only a comment -->", ""},
      {"<a>\x01\x1f</a>", "a(\x01\x1f)"},
      {std::string("<a>x\0<y</a>", 11), "a(x)"},  // nothing after a NUL is read
  };
  for (const Case& c : cases) {
    // A new document for each case keeps the result of one from hiding a failure in the next.
    CMarkupDocumentUI doc;
    ASSERT_TRUE(parse(doc, c.markup)) << c.markup << ": " << utf8(doc.GetLastErrorMessage());
    EXPECT_EQ(outlineAll(doc), c.expected) << c.markup;
    EXPECT_EQ(utf8(doc.GetLastErrorMessage()), "");
  }
  // The outline leaves this text out, so it is read from the node itself: it must survive although
  // a child follows.
  CMarkupDocumentUI doc;
  ASSERT_TRUE(parse(doc, "<a>text before<b/></a>"));
  EXPECT_EQ(utf8(doc.RootNode().Text()), "text before");
}

TEST(UiMarkupParser, ErrorsStopTheParseWithTheirMessageAndPosition) {
  struct Case {
    std::string markup;
    std::string message;
    std::string location;
  };
  // The location is the remaining text from the point of the error, so an empty one means that the
  // markup ended there. A closing tag is reported from its first differing unit: "</ab>" for an
  // open "a" matches the 'a' and answers "b>". The last case shows the cut at 49 units, '>' and 48
  // of the 100 'q', which with the terminator fill the 50-unit field.
  const Case cases[] = {
      {"text<a/>", "Expected start tag", "text<a/>"},
      {"<a>x</a>y", "Expected start tag", "y"},
      {"<a><b><c/>", "Expected start tag", ""},  // an element below the top stays open
      {"<a", "Error parsing element name", ""},
      {"<a x=\"1\"", "Expected start-tag closing", ""},
      {"<a x=\"1\" / >", "Expected start-tag closing", "/ >"},
      {"<a x=\"1\"?>", "Error while parsing attributes", "?>"},
      {"<a x\"1\"/>", "Error while parsing attributes", "\"1\"/>"},
      {"<a x='1'/>", "Expected attribute value", "'1'/>"},
      {"<a b=\"1\" c='2'>", "Expected attribute value", "'2'>"},
      {"<a x=\"1/>", "Error while parsing attribute string", ""},
      {"<a><b><c>x", "Expected end-tag start", ""},
      {"<a><b></a>", "Unmatched closing tag", "a>"},
      {"<a></ab>", "Unmatched closing tag", "b>"},
      {"<a></a x>", "Unmatched closing tag", "x>"},
      {"<a></b>", "Unmatched closing tag", "b>"},
      {"<a></a", "Unmatched closing tag", ""},
      {"<a>" + std::string(200, 'z') + "</b>", "Unmatched closing tag", "b>"},
      {"<a x=\"1\" y>" + std::string(100, 'q'), "Error while parsing attributes", ">" + std::string(48, 'q')},
  };
  for (const Case& c : cases) {
    CMarkupDocumentUI doc;
    EXPECT_FALSE(parse(doc, c.markup)) << c.markup;
    EXPECT_EQ(utf8(doc.GetLastErrorMessage()), c.message) << c.markup;
    EXPECT_EQ(utf8(doc.GetLastErrorLocation()), c.location) << c.markup;
    EXPECT_FALSE(doc.RootNode().IsValid()) << c.markup;
  }
  // A failed parse leaves nothing of an earlier good one; a later good one
  // clears the error.
  CMarkupDocumentUI doc;
  // One document is used for all three parses here, as the point is what one parse leaves to the
  // next.
  ASSERT_TRUE(parse(doc, "<a/>"));
  EXPECT_FALSE(parse(doc, "<a x='1'/>"));
  EXPECT_FALSE(doc.RootNode().IsValid());
  ASSERT_TRUE(parse(doc, "<b/>"));
  EXPECT_EQ(utf8(doc.GetLastErrorMessage()), "");
  EXPECT_EQ(utf8(doc.RootNode().TagName()), "b");
}

// Nesting is bounded: 256 levels parse, a 257th fails, and a file nested
// 100,000 deep fails cleanly instead of running the parser out of stack.
TEST(UiMarkupParser, NestingBeyond256LevelsFails) {
  // With `closed` false the text stops after the start tags, so the depth error has to come while
  // the parser is still going down.
  auto nested = [](int depth, bool closed) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<e>";
    if (closed)
      for (int i = 0; i < depth; ++i) text += "</e>";
    return text;
  };
  CMarkupDocumentUI doc;
  ASSERT_TRUE(parse(doc, nested(256, true))) << utf8(doc.GetLastErrorMessage());
  int depth = 0;
  // Each level has exactly one child, so the number of steps down is the nesting depth.
  for (CMarkupNodeUI node = doc.RootNode(); node.IsValid(); node = node.FirstChild()) ++depth;
  EXPECT_EQ(depth, 256);
  // 257 is the first depth past the limit. The two deep texts must give the same error with and
  // without end tags, since neither parse gets as far as the innermost element.
  for (const auto& [levels, closed] : {std::pair{257, true}, std::pair{100000, false}, std::pair{100000, true}}) {
    // A "<e>" takes three units, so the 257th starts at offset 768 and its name at 257 * 3 - 2 =
    // 769, where the location is expected to begin.
    const std::string text = nested(levels, closed);
    EXPECT_FALSE(parse(doc, text)) << levels;
    EXPECT_EQ(utf8(doc.GetLastErrorMessage()), "Element nesting too deep");
    // 49 units from the name of the 257th element.
    EXPECT_EQ(utf8(doc.GetLastErrorLocation()), text.substr(257 * 3 - 2, 49));
    EXPECT_FALSE(doc.RootNode().IsValid());
  }
  // Deep is bounded, wide is not: a long list of siblings grows the table.
  std::string wide = "<r>";
  // Each sibling carries its own position as a value, so the loop below notices a lost, repeated
  // or reordered element and also an attribute entry that belongs to another one.
  for (int i = 0; i < 5000; ++i) wide += "<i n=\"" + std::to_string(i) + "\"/>";
  ASSERT_TRUE(parse(doc, wide + "</r>"));
  int count = 0;
  for (CMarkupNodeUI node = doc.RootNode().FirstChild(); node.IsValid(); node = node.NextSibling()) {
    EXPECT_EQ(utf8(node.AttributeValueAt(0)), std::to_string(count));
    ++count;
  }
  EXPECT_EQ(count, 5000);
}

// Markup of exactly the cap parses; one byte more fails before anything is
// converted, and an earlier document is cleared as with any error.
TEST(UiMarkupParser, MarkupPastTheSizeCapFails) {
  // Spaces after the root element are accepted, so they can pad the markup to an exact byte count
  // without changing its tree.
  const std::string head = "<r a=\"1\"/>";
  for (const size_t size : {CMarkupDocumentUI::kMaxMarkupBytes, CMarkupDocumentUI::kMaxMarkupBytes + 1}) {
    SCOPED_TRACE(size);
    CMarkupDocumentUI doc;
    // Gives the document a root beforehand; without it, the last check could not show that the
    // oversized parse cleared anything.
    ASSERT_TRUE(parse(doc, "<earlier/>"));
    const std::string text = head + std::string(size - head.size(), ' ');
    const bool inside = size == CMarkupDocumentUI::kMaxMarkupBytes;
    EXPECT_EQ(parse(doc, text), inside) << utf8(doc.GetLastErrorMessage());
    EXPECT_EQ(utf8(doc.GetLastErrorMessage()), inside ? "" : "Markup larger than 4 MiB");
    EXPECT_EQ(utf8(doc.GetLastErrorLocation()), "");
    EXPECT_EQ(doc.RootNode().IsValid(), inside);
  }
}

TEST(UiMarkupParser, NodesReadAttributesWithinTheirLimits) {
  std::string many = "<a";
  // Writes k0 to k69, six more than a node lists. The surplus does not fail the parse, and k63 is
  // the last one that can be read.
  for (int i = 0; i < 70; ++i) many += " k" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  many += "><b long=\"" + std::string(600, 'v') + "\" Case=\"upper\" case=\"lower\"/></a>";
  CMarkupDocumentUI doc;
  ASSERT_TRUE(parse(doc, many));
  CMarkupNodeUI a = doc.RootNode();
  EXPECT_EQ(a.AttributeCount(), 64);
  EXPECT_EQ(utf8(a.AttributeNameAt(63)), "k63");
  EXPECT_EQ(utf8(a.AttributeValueAt(63)), "63");
  // 64 is the first index past the end. A valid node answers an empty text for a bad index, unlike
  // the invalid node below, which answers null.
  EXPECT_EQ(utf8(a.AttributeNameAt(64)), "");
  EXPECT_EQ(utf8(a.AttributeValueAt(-1)), "");
  char16_t value[CMarkupNodeUI::kAttributeValueUnits];
  EXPECT_FALSE(a.CopyAttribute(u"k64", value));  // beyond the table
  EXPECT_TRUE(a.CopyAttribute(u"k5", value));
  EXPECT_EQ(utf8(value), "5");

  CMarkupNodeUI b = a.FirstChild();
  ASSERT_TRUE(b.CopyAttribute(u"long", value));
  EXPECT_EQ(utf8(value), std::string(499, 'v'));
  // "Case" comes first in the markup, so a lookup that ignored case would answer "upper" here.
  ASSERT_TRUE(b.CopyAttribute(u"case", value));
  EXPECT_EQ(utf8(value), "lower");
  ASSERT_TRUE(b.CopyAttribute(u"Case", value));
  EXPECT_EQ(utf8(value), "upper");
  EXPECT_FALSE(b.CopyAttribute(u"CASE", value));
  // A mere prefix of "long" must not match.
  EXPECT_FALSE(b.CopyAttribute(u"lon", value));
  EXPECT_FALSE(b.CopyAttribute(nullptr, value));
  EXPECT_FALSE(b.HasChildren());
  EXPECT_FALSE(b.NextSibling().IsValid());

  // A default-made node has no document, so these calls must answer without reaching for one.
  const CMarkupNodeUI invalid;
  EXPECT_FALSE(invalid.IsValid());
  EXPECT_EQ(invalid.TagName(), nullptr);
  EXPECT_EQ(invalid.Text(), nullptr);
  EXPECT_EQ(invalid.AttributeCount(), 0);
  EXPECT_EQ(invalid.AttributeNameAt(0), nullptr);
  EXPECT_FALSE(invalid.HasChildren());
  EXPECT_FALSE(invalid.FirstChild().IsValid());
  EXPECT_FALSE(invalid.CopyAttribute(u"x", value));
}
