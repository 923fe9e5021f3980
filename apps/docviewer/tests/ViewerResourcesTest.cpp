/*
 * Checks the viewer's embedded page table against the pages on disk. The table gives the rows, and
 * their paths drive the lookup whose bytes are compared with the files under DOCVIEWER_PAGES_DIR.
 * Paths that differ slightly from real ones must find nothing.
 */
#include "apps/docviewer/office_view/ViewerResources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "support/TextConv.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

TEST(ViewerResources, TheTableHasItsFortyTwoRows) {
  size_t count = 0;
  const docviewer::ViewerResourceRow* rows = docviewer::viewerResourceRows(count);
  ASSERT_EQ(count, 42u);
  std::set<uint16_t> ids;
  for (size_t i = 0; i < count; ++i) ids.insert(rows[i].id);
  EXPECT_EQ(ids.size(), 42u);
  // The span 123 to 166 holds 44 numbers; without 135 and 137 that leaves 42, so these checks
  // together fix the exact set of ids.
  EXPECT_EQ(*ids.begin(), 123);
  EXPECT_EQ(*ids.rbegin(), 166);
  EXPECT_EQ(ids.count(135) + ids.count(137), 0u);
  EXPECT_EQ(docviewer::viewerResourceId(u"PagrinViewer/PagrinViewer/PagrinViewer/viewer.html"), 154);
  EXPECT_TRUE(docviewer::isHtmlResource(154));
  EXPECT_FALSE(docviewer::isHtmlResource(155));
}

// Each embedded file is byte for byte its source file, compared by cmp.
TEST(ViewerResources, EveryPathGivesItsSourceFile) {
  size_t count = 0;
  const docviewer::ViewerResourceRow* rows = docviewer::viewerResourceRows(count);
  vantel::testing::TempDir dir;
  for (size_t i = 0; i < count; ++i) {
    const std::u16string path = rows[i].path;
    const void* data = nullptr;
    size_t size = 0;
    ASSERT_NE(docviewer::LoadEmbeddedResource(path, &data, &size), nullptr) << support::utf16ToUtf8(path);
    // Both out-parameters may be null, and a second lookup must give the same address, not a new
    // copy.
    ASSERT_EQ(data, docviewer::LoadEmbeddedResource(path, nullptr, nullptr));
    const std::string copy = dir.file("resource");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // cmp opens the copy.
    std::ofstream(copy, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    const std::string source = std::string(DOCVIEWER_PAGES_DIR) + "/" + support::utf16ToUtf8(path);
    const auto r = vantel::testing::runProcess({"cmp", copy, source});
    EXPECT_EQ(r.status, 0) << r.describe();
  }
}

TEST(ViewerResources, UnknownPathsAndOtherCasesGiveNull) {
  for (const char16_t* path :
       {u"PagrinViewer/PagrinViewer/PagrinViewer/Viewer.html", u"pagrinviewer/PagrinViewer/viewer.html",
        u"PagrinViewer\\PagrinViewer\\viewer.html", u"", u"/PagrinViewer/PagrinViewer/viewer.html",
        u"PagrinViewer/PagrinViewer/viewer.html "}) {
    const void* data = reinterpret_cast<const void*>(1);
    // Starting from 7 makes a failed lookup that writes a size, even zero, visible.
    size_t size = 7;
    EXPECT_EQ(docviewer::LoadEmbeddedResource(path, &data, &size), nullptr) << support::utf16ToUtf8(path);
    EXPECT_EQ(size, 7u);
  }
}

}  // namespace
