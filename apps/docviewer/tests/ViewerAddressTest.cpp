/*
 * Checks the address the viewer page is loaded from: how it is built from a launch configuration,
 * how its stored prefix and suffix serve for a further file, and how batch mode passes a query
 * through. Python's query parser reads the result back, so a value that was not escaped would show
 * up split or cut short.
 */
#include "apps/docviewer/webhost/ViewerAddress.h"

#include <gtest/gtest.h>

#include <string>

#include "support/testing/RunProcess.h"

namespace {

using docviewer::BuildViewerAddress;
using docviewer::LaunchConfig;

// The query's pairs as Python's parse_qsl reads them, one "key=value" a line.
std::string pythonPairs(const std::string& address) {
  // The address goes in through standard input, and keep_blank_values makes a pair without a value
  // show as well.
  const std::string script =
      "import sys, urllib.parse as u\n"
      "q = u.urlsplit(sys.stdin.read()).query\n"
      "for k, v in u.parse_qsl(q, keep_blank_values=True): print(k + '=' + v)\n";
  const auto r = vantel::testing::runProcess({"/usr/bin/python3", "-c", script}, {.input = address});
  EXPECT_EQ(r.status, 0) << r.describe();
  return r.out;
}

LaunchConfig sampleConfig() {
  LaunchConfig config;
  // The spaces, backslashes, "&" and "=" in these paths would change or break the query if they
  // were not encoded.
  config.fileName = u"C:\\Docs\\a b.docx";
  config.logDir = u"C:\\Logs\\";
  config.loadPath = u"/tmp/ext ract";
  config.cachePath = u"/tmp/c&d=e";
  config.reportId = 1692;
  // Negative as an int32_t; the address must show it unsigned, as 2147483648.
  config.version = static_cast<int32_t>(0x80000000u);
  config.language = u"en";
  return config;
}

TEST(ViewerAddress, EncodesEveryValueSoThatAQueryParserGetsItBack) {
  const auto a = BuildViewerAddress(sampleConfig(), false, "");
  // rfind from position 0 tests for a leading match. Backslashes are turned into slashes before
  // the encoding, hence %2F.
  EXPECT_EQ(a.address.rfind("vantel://PagrinViewer/PagrinViewer/viewer.html?filepath=C%3A%2FDocs%2Fa+b%2Edocx&", 0), 0u)
      << a.address;
  EXPECT_NE(a.address.find("&idkey_id=1692&pagrins_version=2147483648&is_url_encode=true&lang=en"), std::string::npos)
      << a.address;
  EXPECT_EQ(a.address.substr(a.address.size() - 8), "&lang=en");
  EXPECT_EQ(pythonPairs(a.address),
            "filepath=C:/Docs/a b.docx\n"
            "report_file_path=C:/Logs/\n"
            "extract_path=/tmp/ext ract\n"
            "cache_path=/tmp/c&d=e\n"
            "idkey_id=1692\n"
            "pagrins_version=2147483648\n"
            "is_url_encode=true\n"
            "lang=en\n");
  // The language is left out of the suffix and stands last in the first address only;
  // AddressForFile, which reuses the suffix, yields none.
  EXPECT_EQ(a.address, a.prefix + "C%3A%2FDocs%2Fa+b%2Edocx" + a.suffix + "&lang=en");
  EXPECT_EQ(a.suffix.find("lang"), std::string::npos);
}

TEST(ViewerAddress, AnotherFileIsEncodedLikeTheFirstAndCarriesNoLanguage) {
  const auto a = BuildViewerAddress(sampleConfig(), false, "");
  // The messenger's text can hold query syntax; it stays one value.
  const std::string next = docviewer::AddressForFile(a, "D:\\x&idkey_id=1 #.pdf");
  EXPECT_EQ(next.rfind(a.prefix + "D%3A%2Fx%26idkey%5Fid%3D1+%23%2Epdf&report_file_path=", 0), 0u) << next;
  const std::string pairs = pythonPairs(next);
  // Had the "&" or "#" stayed raw, the path would end there and a second idkey_id would appear.
  EXPECT_EQ(pairs.substr(0, pairs.find('\n')), "filepath=D:/x&idkey_id=1 #.pdf");
  EXPECT_EQ(pairs.find("lang="), std::string::npos);
}

TEST(ViewerAddress, BatchModeLoadsTheQueryAsItStands) {
  LaunchConfig config = sampleConfig();
  // The configuration plays no part here: the query follows the scheme unencoded.
  EXPECT_EQ(BuildViewerAddress(config, true, "a=1&FILEPATH=x.pdf").address, "vantel://a=1&FILEPATH=x.pdf");
  config.reportId = -1;  // unsigned decimal, as the page reads it
  config.language = u"zh_CN";
  const auto a = BuildViewerAddress(config, false, "");
  EXPECT_NE(a.address.find("&idkey_id=4294967295&"), std::string::npos);
  // The last 11 characters are "&lang=zh_CN". The language goes in as it is, whereas encoding
  // would have made the underscore %5F.
  EXPECT_EQ(a.address.substr(a.address.size() - 11), "&lang=zh_CN");
}

}  // namespace
