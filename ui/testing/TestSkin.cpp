/*
 * Carries a test's files through the resource path: add writes them under root(), install packs
 * that folder, puts the package into a newly registered module and hands a loader for it to the
 * process. The skin owns the module and the loader, while the process-wide pointer only borrows
 * the loader. Teardown therefore clears that pointer first, then drops the loader, then frees the
 * module it was made on.
 */
#include "ui/testing/TestSkin.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "platform/module/Module.h"
#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "ui/toolkit/core/SkinResource.h"
#include "ui/toolkit/kit/ResLoaderVQZ.h"

namespace UiLib::testing {
namespace {

std::string skinPackProgram() {
  const char* bin = std::getenv("VANTEL_BIN_DIR");
  return std::string(bin ? bin : ".") + "/skin_pack";
}

}  // namespace

TestSkin::TestSkin() : dir_("ui-skin-") { std::filesystem::create_directories(root()); }

TestSkin::~TestSkin() {
  // Another skin may have installed its own loader since; that one is left in place.
  if (loader_ && GetResLoader() == loader_.get()) SetResLoader(nullptr);
  loader_.reset();
  if (module_) platform::module::FreeLibrary(module_);
}

void TestSkin::add(const std::string& path, const std::string& bytes) {
  const std::filesystem::path file = std::filesystem::path(root()) / path;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string TestSkin::addXml(const std::string& path, const std::string& text) {
  add(path, text);
  const vantel::testing::ProcessResult lint =
      vantel::testing::runProcess({"xmllint", "--noout", (std::filesystem::path(root()) / path).string()});
  return lint.status == 0 ? std::string() : path + ": " + lint.describe();
}

std::string TestSkin::install() {
  const std::string package = dir_.file("skin.vqz");
  const vantel::testing::ProcessResult packed =
      vantel::testing::runProcess({skinPackProgram(), "create", package, root()});
  if (packed.status != 0) return "skin_pack: " + packed.describe();
  const std::string bytes = vantel::testing::readFileBytes(package);
  // A repeated install drops the earlier loader and module but keeps the files, so a test can add
  // more and pack again.
  if (loader_ && GetResLoader() == loader_.get()) SetResLoader(nullptr);
  loader_.reset();
  if (module_) platform::module::FreeLibrary(std::exchange(module_, nullptr));
  // A module of its own per skin, so that skins of earlier tests never answer.
  static int serial = 0;
  const std::string name = "testskin" + std::to_string(++serial) + ".dll";
  platform::module::registerBuiltinModule(name, {});
  // Stored at once, so the destructor frees the module even when a later step fails.
  module_ = platform::module::LoadLibrary(name);
  if (!module_) return "cannot load " + name;
  namespace pr = platform::resource;
  if (!pr::addResource(module_, u"VQZ", pr::MAKEINTRESOURCEW(Plenko::ResLoaderVQZ::kResourceId), pr::LANG_NEUTRAL,
                       bytes))
    return "cannot add the package resource";
  // Held locally until the package is found, so loader() stays null after a failure.
  auto loader = std::make_unique<Plenko::ResLoaderVQZ>(module_);
  if (!loader->HasPackage()) return "the loader finds no package";
  loader_ = std::move(loader);
  SetResLoader(loader_.get());
  return std::string();
}

}  // namespace UiLib::testing
