// Scratch folders and whole-file reads and writes for the barcode tests.
#pragma once

#include <string>

#include "support/testing/TempDir.h"

namespace bcode {
namespace testing {

// A fresh private folder, removed with its contents on destruction.
using TempDir = vantel::testing::TempDir;

// Throw std::runtime_error when the file cannot be written or read.
void writeFileBytes(const std::string& path, const std::string& bytes);
std::string readFileBytes(const std::string& path);

}  // namespace testing
}  // namespace bcode
