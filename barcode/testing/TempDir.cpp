/*
 * Moves whole files between disk and strings in binary mode, and turns a failed stream into a
 * std::runtime_error that carries the path.
 */
#include "barcode/testing/TempDir.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bcode {
namespace testing {

void writeFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream content;
    // An empty file inserts nothing, so the result is an empty string.
    content << in.rdbuf();
    return content.str();
}

}  // namespace testing
}  // namespace bcode
