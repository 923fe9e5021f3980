// The product plug-in's pictures, drawn with OpenGL ES 2 in the host's Mesa
// EGL context and read back as PNG files, against FFmpeg's own conversion of
// the same I420 frames, compared with numpy.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"
#include "tools/pepper_host/tests/ProductHost.h"

using pepper_host_testing::compactJson;
using pepper_host_testing::parseJson;
using pepper_host_testing::ProductHost;

namespace {

// Row and column maxima of the PNG, and, against FFmpeg's RGB of the frame,
// the centre pixels and (when the picture fills the PNG at the frame's size)
// the mean and maximum absolute difference per channel.
const char* const kCompare = R"(
import json, sys
import numpy as np
from PIL import Image
png, ref, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
a = np.asarray(Image.open(png).convert("RGB")).astype(np.int32)
r = np.frombuffer(open(ref, "rb").read(), np.uint8).reshape(height, width, 3).astype(np.int32)
out = {"width": a.shape[1], "height": a.shape[0],
       "rowMax": a.max(axis=(1, 2)).tolist(), "colMax": a.max(axis=(0, 2)).tolist(),
       "centre": a[a.shape[0] // 2, a.shape[1] // 2].tolist(), "refCentre": r[height // 2, width // 2].tolist()}
if a.shape[:2] == r.shape[:2]:
    d = np.abs(a - r)
    out["mean"] = d.mean(axis=(0, 1)).tolist()
    out["max"] = d.max(axis=(0, 1)).tolist()
print(json.dumps(out))
)";

class RendererHostTest : public ::testing::Test {
 protected:
  // An I420 frame of FFmpeg's test source, and FFmpeg's RGB of it.
  void makeFrame(const std::string& source, int width, int height, const std::string& name) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // A filter's first option follows "=", later ones follow ":". "gradients=seed=7" at 320x240
    // becomes "gradients=seed=7:s=320x240"; a bare source name would get "=s=320x240".
    const std::string filter = source + (source.find('=') == std::string::npos ? "=" : ":") + "s=" + size;
    const auto yuv =
        vantel::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", filter, "-frames", "1",
                                     "-pix_fmt", "yuv420p", "-f", "rawvideo", plugin_.file(name + ".yuv")});
    // ASSERT leaves only this function, which is why the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(yuv.status, 0) << yuv.describe();
    // The reference is converted from the I420 file just written, not from the filter again, so
    // both sides start from the same samples. Raw video has no header: size and pixel format must
    // be given before -i.
    const auto rgb = vantel::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                                                  "yuv420p", "-s", size, "-i", plugin_.file(name + ".yuv"), "-pix_fmt",
                                                  "rgb24", "-f", "rawvideo", plugin_.file(name + ".rgb")});
    ASSERT_EQ(rgb.status, 0) << rgb.describe();
  }

  // A player element of the view's size is shown the frame; its picture
  // goes to <name>.png and is compared.
  Json::Value show(int instance, int viewWidth, int viewHeight, const std::string& name, int width, int height) {
    auto& host = plugin_.host();
    // The checks in this function are EXPECT because ASSERT cannot be used where a value is
    // returned.
    EXPECT_TRUE(plugin_.create(instance, "liveplayer"));
    // The view gets its size before initPlayer, and it may differ from the frame's size; the
    // frame's own size goes with the file in the "raise" control.
    host.send(R"({"cmd":"view","instance":)" + std::to_string(instance) + R"(,"width":)" + std::to_string(viewWidth) +
              R"(,"height":)" + std::to_string(viewHeight) + "}");
    host.send(R"({"cmd":"run"})");
    plugin_.message(instance, R"({"command":"initPlayer","config":"{\"playUrl\":\"http://h/a.flv\",\"mode\":1}"})");
    plugin_.sdk(R"({"op":"raise","frames":{"file":")" + plugin_.file(name + ".yuv") + R"(","width":)" +
                std::to_string(width) + R"(,"height":)" + std::to_string(height) + "}}");
    plugin_.sdk(R"({"op":"join"})");
    host.send(R"({"cmd":"run"})");
    const Json::Value png = host.sendFor(
        R"({"cmd":"png","instance":)" + std::to_string(instance) + R"(,"path":")" + plugin_.file(name + ".png") + "\"}",
        "png");
    // The PNG has the size of the view, black bars included, not that of the frame.
    EXPECT_EQ(png["width"].asInt(), viewWidth);
    EXPECT_EQ(png["height"].asInt(), viewHeight);
    // The element can go now: the comparison below works on the PNG file alone.
    host.send(R"({"cmd":"destroy","instance":)" + std::to_string(instance) + "}");
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python starts.
    std::ofstream(plugin_.file("compare.py")) << kCompare;
    // Width and height are the frame's, needed to give the headerless RGB file its shape. The
    // script takes the PNG's size from the PNG.
    const auto compared =
        vantel::testing::runProcess({"/usr/bin/python3", plugin_.file("compare.py"), plugin_.file(name + ".png"),
                                     plugin_.file(name + ".rgb"), std::to_string(width), std::to_string(height)});
    EXPECT_EQ(compared.status, 0) << compared.describe();
    return parseJson(compared.out);
  }

  ProductHost plugin_;
};

// The rows (or columns) from `first` to `last` hold the picture; all others are black.
void expectPictureSpan(const Json::Value& maxima, int first, int last, const char* what) {
  // Both ends are inclusive. A maximum covers all pixels and channels of a line, so 0 proves the
  // whole line black, while a value above 0 shows at least one lit pixel.
  for (Json::ArrayIndex i = 0; i < maxima.size(); ++i) {
    const bool inside = static_cast<int>(i) >= first && static_cast<int>(i) <= last;
    if (inside) {
      EXPECT_GT(maxima[i].asInt(), 0) << what << " " << i;
    } else {
      EXPECT_EQ(maxima[i].asInt(), 0) << what << " " << i;
    }
  }
}

}  // namespace

TEST_F(RendererHostTest, APictureIsFittedIntoItsElementWithFfmpegsColours) {
  // Worked for 1280x720 in 400x300: the height is 400 * 720 / 1280 = 225 and the bar (300 - 225) /
  // 2 = 37, rounded down. Rows 37 to 261 from the bottom are rows 38 to 262 from the top. For
  // 480x640 the width is 300 * 480 / 640 = 225, and columns 87 to 311 are filled.
  struct Case {
    int viewWidth;
    int viewHeight;
    int width;
    int height;
    int firstRow, lastRow, firstColumn, lastColumn;  // of the picture in the PNG, top row first
  } cases[] = {
      // Viewport (0, 37, 400, 225) counts from the bottom row: rows 0-37 and 263-299 are black.
      {400, 300, 1280, 720, 38, 262, 0, 399},
      // Viewport (87, 0, 225, 300).
      {400, 300, 480, 640, 0, 299, 87, 311},
      // Ratios within 0.01: the whole view.
      {1600, 900, 1920, 1080, 0, 899, 0, 1599},
  };
  int instance = 1;
  for (const Case& c : cases) {
    // The instance number also names the files, so the cases do not overwrite each other's frames.
    const std::string name = "color" + std::to_string(instance);
    SCOPED_TRACE(name);
    // With a frame of a single colour, scaling cannot change the centre pixel, and what is left to
    // compare is the colour conversion.
    ASSERT_NO_FATAL_FAILURE(makeFrame("color=c=0x3060C0", c.width, c.height, name));
    const Json::Value result = show(instance++, c.viewWidth, c.viewHeight, name, c.width, c.height);
    // The span check loops over the entries it is given, so an empty list would pass it without
    // this assertion.
    ASSERT_EQ(result["rowMax"].size(), static_cast<Json::ArrayIndex>(c.viewHeight));
    expectPictureSpan(result["rowMax"], c.firstRow, c.lastRow, "row");
    expectPictureSpan(result["colMax"], c.firstColumn, c.lastColumn, "column");
    for (Json::ArrayIndex channel = 0; channel < 3; ++channel) {
      // A difference of up to 3 of 255 is allowed per channel.
      EXPECT_NEAR(result["centre"][channel].asInt(), result["refCentre"][channel].asInt(), 3) << channel;
    }
    std::cout << name << " centre " << compactJson(result["centre"]) << " FFmpeg " << compactJson(result["refCentre"])
              << "\n";
  }
  EXPECT_EQ(plugin_.host().quit(), 0);
}

TEST_F(RendererHostTest, AGradientMatchesFfmpegsConversionWithinThreeOnAverage) {
  // A fixed seed, so that every run compares the same picture.
  ASSERT_NO_FATAL_FAILURE(makeFrame("gradients=seed=7", 320, 240, "gradients"));
  // View and frame have the same size, which the script needs to report "mean" and "max".
  const Json::Value result = show(1, 320, 240, "gradients", 320, 240);
  // A missing "mean" would be null, and JsonCpp reads null as 0.0, which would pass the limit
  // below.
  ASSERT_EQ(result["mean"].size(), 3u);
  for (Json::ArrayIndex channel = 0; channel < 3; ++channel) {
    EXPECT_LE(result["mean"][channel].asDouble(), 3.0) << channel;
  }
  // The largest difference is printed but not checked; single pixels may exceed 3 as long as the
  // average holds.
  std::cout << "gradients mean " << compactJson(result["mean"]) << " max " << compactJson(result["max"]) << "\n";
  EXPECT_EQ(plugin_.host().quit(), 0);
}

TEST_F(RendererHostTest, ALostContextIsReplacedAndAResizedElementGetsAPictureOfItsSize) {
  ASSERT_NO_FATAL_FAILURE(makeFrame("color=c=0xC06030", 320, 240, "after"));
  auto& host = plugin_.host();
  ASSERT_TRUE(plugin_.create(2, "liveplayer"));
  host.send(R"({"cmd":"view","instance":2,"width":320,"height":240})");
  host.send(R"({"cmd":"run"})");
  plugin_.message(2, R"({"command":"initPlayer","config":"{\"playUrl\":\"http://h/a.flv\",\"mode\":1}"})");
  // Taken before the loss, as the base for the context number and count compared below.
  const Json::Value before = host.sendFor(R"({"cmd":"picture","instance":2})", "picture");
  EXPECT_TRUE(host.sendFor(R"({"cmd":"lose","instance":2})", "lose")["told"].asBool());
  const Json::Value after = host.sendFor(R"({"cmd":"picture","instance":2})", "picture");
  EXPECT_NE(after["context"].asInt(), before["context"].asInt());
  // Exactly one more context: the loss must lead to one replacement, not several.
  EXPECT_EQ(after["contexts"].asInt(), before["contexts"].asInt() + 1);
  // The frame is raised after the loss, so the picture read below has to come from the new
  // context.
  plugin_.sdk(R"({"op":"raise","frames":{"file":")" + plugin_.file("after.yuv") + R"(","width":320,"height":240}})");
  plugin_.sdk(R"({"op":"join"})");
  host.send(R"({"cmd":"run"})");
  // One frame was raised, so one swap is expected.
  EXPECT_EQ(host.sendFor(R"({"cmd":"picture","instance":2})", "picture")["swaps"].asInt(), 1);
  host.sendFor(R"({"cmd":"png","instance":2,"path":")" + plugin_.file("after.png") + "\"}", "png");
  std::ofstream(plugin_.file("compare.py")) << kCompare;
  const auto compared =
      vantel::testing::runProcess({"/usr/bin/python3", plugin_.file("compare.py"), plugin_.file("after.png"),
                                   plugin_.file("after.rgb"), "320", "240"});
  ASSERT_EQ(compared.status, 0) << compared.describe();
  const Json::Value result = parseJson(compared.out);
  for (Json::ArrayIndex channel = 0; channel < 3; ++channel) {
    // The frame fills its view at its own size, so this limit holds for the worst pixel, not just
    // for the average.
    EXPECT_LE(result["max"][channel].asInt(), 3) << channel;
  }

  // A bigger element: a new pbuffer of its size, and the picture fills it.
  host.send(R"({"cmd":"view","instance":2,"width":640,"height":480})");
  const Json::Value resized = host.sendFor(R"({"cmd":"picture","instance":2})", "picture");
  // Resizing must keep the context that replaced the lost one.
  EXPECT_EQ(resized["context"].asInt(), after["context"].asInt());
  EXPECT_EQ(resized["width"].asInt(), 640);
  EXPECT_EQ(resized["height"].asInt(), 480);
  plugin_.sdk(R"({"op":"raise","frames":{"file":")" + plugin_.file("after.yuv") + R"(","width":320,"height":240}})");
  plugin_.sdk(R"({"op":"join"})");
  host.send(R"({"cmd":"run"})");
  const Json::Value png =
      host.sendFor(R"({"cmd":"png","instance":2,"path":")" + plugin_.file("big.png") + "\"}", "png");
  EXPECT_EQ(png["width"].asInt(), 640);
  EXPECT_EQ(png["height"].asInt(), 480);
  // 320 and 240 still describe the RGB file. The PNG is 640x480, so the script leaves out "mean"
  // and "max", and the centre pixels are compared instead.
  const auto big = vantel::testing::runProcess({"/usr/bin/python3", plugin_.file("compare.py"), plugin_.file("big.png"),
                                                plugin_.file("after.rgb"), "320", "240"});
  ASSERT_EQ(big.status, 0) << big.describe();
  const Json::Value scaled = parseJson(big.out);
  // Both sizes are 4:3, so no bars are due and every row and column must hold some of the picture.
  for (const char* maxima : {"rowMax", "colMax"}) {
    for (const Json::Value& value : scaled[maxima]) EXPECT_GT(value.asInt(), 0) << maxima;
  }
  for (Json::ArrayIndex channel = 0; channel < 3; ++channel) {
    EXPECT_NEAR(scaled["centre"][channel].asInt(), scaled["refCentre"][channel].asInt(), 3) << channel;
  }
  EXPECT_EQ(host.quit(), 0);
}
