// The stand-in is one shared library per process: it exports its entry
// points, interface ids and test controls, all in its own namespace, and
// nothing of its implementation (no device or rasteriser internals, no
// standard-library instantiations), as binutils' nm reads the file.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/testing/DefinedSymbols.h"

namespace {

TEST(D3D11Exports, OnlyTheStandInsOwnNamespaceLeavesTheLibrary) {
  const std::set<std::string> exported = vantel::testing::exportedNames(PLATFORM_D3D11_LIBRARY);
  for (const char* name :
       {"platform::d3d11::D3D11CreateDevice(", "platform::d3d11::CreateDXGIFactory1(", "platform::d3d11::setMachine(",
        "platform::d3d11::injectFailure(", "platform::d3d11::removeDevice(", "platform::d3d11::presentRecord(",
        "platform::d3d11::IID_ID3D11Device", "platform::d3d11::IID_IDXGISwapChain4"}) {
    bool found = false;
    for (const std::string& e : exported) found = found || e.rfind(name, 0) == 0;
    EXPECT_TRUE(found) << name << " is not exported";
  }
  for (const std::string& name : exported) {
    EXPECT_EQ(name.rfind("platform::d3d11::", 0), 0u) << name << " is exported";
    EXPECT_EQ(name.find("detail::"), std::string::npos) << name << " is exported";
  }
}

}  // namespace
