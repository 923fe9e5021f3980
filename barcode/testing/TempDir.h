// Scratch folders and whole-file reads and writes for the barcode tests.
#pragma once

#include <string>

namespace bcode {
namespace testing {

// A fresh private folder, removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Throw std::runtime_error when the file cannot be written or read.
void writeFileBytes(const std::string& path, const std::string& bytes);
std::string readFileBytes(const std::string& path);

}  // namespace testing
}  // namespace bcode
