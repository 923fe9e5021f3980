/*
 * Collects the expected drawing steps as JSON text and has a Python script compare them with a
 * surface. The fill and frame calls append to one string in call order; compare() writes that
 * string, the optional base picture and the surface's pixels into a temporary folder, runs the
 * script on them and returns what it printed.
 */
#include "ui/toolkit/manager/testing/PaintReference.h"

#include <fstream>

#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace UiLib::testing {
namespace {

// Gives one JSON array: kind, left, top, right, bottom, then the colour's bytes from the lowest
// up, which is blue, green, red, alpha. 0xFF112233 ends in 51,34,17,255.
std::string step(const char* kind, RECT r, uint32_t color) {
  return std::string("[\"") + kind + "\"," + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + "," + std::to_string(color & 0xFF) + "," +
         std::to_string((color >> 8) & 0xFF) + "," + std::to_string((color >> 16) & 0xFF) + "," +
         std::to_string(color >> 24) + "]";
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

PaintReference& PaintReference::base(std::vector<uint8_t> bgra) {
  base_ = std::move(bgra);
  return *this;
}

PaintReference& PaintReference::fill(RECT rect, uint32_t color) {
  steps_ += (steps_.empty() ? "" : ",") + step("fill", rect, color);
  return *this;
}

PaintReference& PaintReference::frame(RECT rect, uint32_t color) {
  steps_ += (steps_.empty() ? "" : ",") + step("frame", rect, color);
  return *this;
}

std::string PaintReference::compare(const platform::window::SurfaceSnapshot& surface) const {
  // A surface of another size is reported here, without running the script.
  if (static_cast<int>(surface.width) != width_ || static_cast<int>(surface.height) != height_)
    return "surface is " + std::to_string(surface.width) + "x" + std::to_string(surface.height);
  vantel::testing::TempDir dir("paint-reference-");
  std::string spec = "{\"width\":" + std::to_string(width_) + ",\"height\":" + std::to_string(height_);
  if (!base_.empty()) {
    writeFile(dir.file("base.raw"), base_.data(), base_.size());
    spec += ",\"base\":\"" + dir.file("base.raw") + "\"";
  }
  spec += ",\"steps\":[" + steps_ + "]}";
  // The unnamed stream closes at the end of this statement, so the spec is on disk before the
  // script starts.
  std::ofstream(dir.file("spec.json")) << spec;
  writeFile(dir.file("surface.raw"), surface.pixels.data(), surface.pixels.size());
  const vantel::testing::ProcessResult result = vantel::testing::runProcess(
      {"/usr/bin/python3", std::string(UI_TOOLKIT_MANAGER_TESTING_DIR) + "/paint_reference.py", dir.file("spec.json"),
       dir.file("surface.raw")});
  // A failing status with output still counts as an answer, and that text is returned below; only
  // a silent failure is described as a process result.
  if (result.status != 0 && result.out.empty()) return result.describe();
  std::string out = result.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace UiLib::testing
