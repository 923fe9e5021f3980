// A skin made by a test: files written into a private folder, XML checked
// with xmllint, packed with skin_pack, and installed as the process's skin
// resource loader (a package in a module's "VQZ" resource, read by the kit's
// loader, as the program reads its own).
#pragma once

#include <memory>
#include <string>

#include "platform/resource/Resource.h"
#include "support/testing/TempDir.h"
#include "ui/toolkit/core/ResLoader.h"

namespace UiLib::testing {

class TestSkin {
 public:
  TestSkin();
  ~TestSkin();
  TestSkin(const TestSkin&) = delete;
  TestSkin& operator=(const TestSkin&) = delete;

  // A file under the skin root ("Theme/a.xml"; folders are made).
  void add(const std::string& path, const std::string& bytes);
  // An XML file; answers "" when `xmllint --noout` accepts it, else its
  // complaint (the file is written either way).
  std::string addXml(const std::string& path, const std::string& text);
  // Where the files lie, for tools that make more of them (Pillow).
  std::string root() const { return dir_.file("skin"); }

  // Packs the folder and makes its package the skin resource loader; ""
  // when it worked, else what failed. The loader stays until this skin is
  // destroyed.
  std::string install();
  IResLoader* loader() const { return loader_.get(); }

 private:
  vantel::testing::TempDir dir_;
  platform::resource::HMODULE module_ = nullptr;
  std::unique_ptr<IResLoader> loader_;
};

}  // namespace UiLib::testing
