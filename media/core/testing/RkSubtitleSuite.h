// The set-up the subtitle suites share: the sample subtitle files
// (writeSubtitleFiles) written once per suite into a temporary folder, `dir_`,
// and for suites that draw text the test fonts pinned first.
#pragma once

#include <gtest/gtest.h>

#include "media/core/testing/RkSubtitlePlayerDouble.h"
#include "media/core/testing/RkTestFonts.h"
#include "support/testing/TempDir.h"

namespace rk_test {

// The suite draws text: the fonts are pinned before the files are written.
inline constexpr bool kDrawsText = true;

template <bool DrawsText = false, class Base = ::testing::Test>
class RkSubtitleSuite : public Base {
 protected:
  static void SetUpTestSuite() {
    if constexpr (DrawsText) rkPinTestFonts();
    dir_ = new vantel::testing::TempDir();
    ASSERT_TRUE(writeSubtitleFiles(dir_->path()));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static inline vantel::testing::TempDir* dir_ = nullptr;
};

// The same for suites that run once per sample file, named by the parameter.
template <bool DrawsText = false>
using RkSubtitlePerFileSuite = RkSubtitleSuite<DrawsText, ::testing::TestWithParam<const char*>>;

}  // namespace rk_test
