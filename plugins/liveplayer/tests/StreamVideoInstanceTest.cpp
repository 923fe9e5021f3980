// The video renderer against the recording 3D runtime: which pictures it
// takes, what it uploads from where, the viewport, the GL it hands over, the
// swap pacing, the frame rate over a tick second, and what it does without
// GL, with failing shaders and after a lost context.
#include "plugins/liveplayer/StreamVideoInstance.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/debugout/DebugOutput.h"
#include "plugins/liveplayer/StreamVideoShaders.h"
#include "plugins/liveplayer/testing/InProcessRuntime.h"
#include "plugins/liveplayer/testing/ScopedEnvironment.h"
#include "support/testing/TempDir.h"

namespace lp = liveplayer;
namespace lpt = liveplayer::testing;
namespace ppt = platform::pepper::testing;

namespace {

// Both kinds give a bare StreamVideoInstance, which is what lets make() cast the runtime's
// instance with static_cast and lets the tests hand in pictures through pushFrame themselves.
class RendererFactory : public lp::LiveInstanceFactory {
 public:
  pp::Instance* createPlayer(PP_Instance instance) override { return new lp::StreamVideoInstance(instance); }
  pp::Instance* createPusher(PP_Instance instance) override { return new lp::StreamVideoInstance(instance); }
};

// An I420 picture whose bytes differ from plane to plane.
std::vector<uint8_t> picture(size_t length) {
  std::vector<uint8_t> bytes(length);
  // A step of 31 passes through all 256 byte values before the pattern repeats, so a plane read
  // from a slightly wrong offset does not compare equal.
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
  return bytes;
}

// Searches from the newest call backwards and gives an empty string when none matches. The prefix
// may reach into the arguments, as in "VertexAttribPointer(a_position", to pick one of several
// calls to the same function.
std::string lastCall(const ppt::RecordingGraphics& graphics, const std::string& prefix) {
  const auto& calls = graphics.calls();
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
    if (it->compare(0, prefix.size(), prefix) == 0) return *it;
  }
  return "";
}

class RendererTest : public ::testing::Test {
 protected:
  // The names in withhold are interfaces the runtime is to do without; RendererWithoutGlTest uses
  // this to take GL away.
  explicit RendererTest(std::vector<std::string> withhold = {})
      : runtime_(std::make_unique<RendererFactory>(), withhold) {}

  lp::StreamVideoInstance& make(PP_Instance handle = kHandle) {
    EXPECT_TRUE(runtime_.create(handle));
    return *static_cast<lp::StreamVideoInstance*>(runtime_.instance(handle));
  }
  // The length is always the one i420Length gives, so with positive sizes a false result means
  // that no free picture was left in the pool. The bytes live only for this call; what run() draws
  // later comes from the instance's own copy.
  bool push(lp::StreamVideoInstance& instance, int width, int height) {
    const size_t length = static_cast<size_t>(lp::i420Length(width, height));
    const auto bytes = picture(length);
    return instance.pushFrame(width, height, bytes.data(), static_cast<int32_t>(length));
  }
  ppt::RecordingGraphics& gl() { return runtime_.graphics(); }
  std::string debugText() const {
    std::ifstream in(debugPath_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static constexpr PP_Instance kHandle = 5;
  // The order of these members matters. The path needs the folder, the variable needs the path,
  // and the runtime starts with the variable already set. Destruction runs the other way, so the
  // runtime ends while the variable and the folder still exist.
  vantel::testing::TempDir dir_;
  std::string debugPath_ = dir_.file("debug.txt");
  lpt::ScopedEnvironment debugLog_{platform::debugout::kDebugLogVariable, debugPath_.c_str()};
  lpt::InProcessRuntime runtime_;
};

}  // namespace

TEST_F(RendererTest, PicturesAreTakenOnlyWithTheirI420Length) {
  lp::StreamVideoInstance& instance = make();
  // Larger than the longest length in the table (347,102), so no row claims more bytes than the
  // buffer has.
  const std::vector<uint8_t> bytes(400000, 0x55);
  // Most rows break one condition each. In the -2 x -2 row the product is 4 and the length 6 fits
  // it, so only a check of the signs can refuse it.
  struct Case {
    int width;
    int height;
    const uint8_t* data;
    int length;
    bool taken;
  } cases[] = {
      {640, 360, bytes.data(), 345600, true},
      {640, 360, bytes.data(), 345599, false},
      {640, 360, bytes.data(), 345601, false},
      {641, 361, bytes.data(), 347101, true},  // the integer part of 231,401 x 1.5
      {641, 361, bytes.data(), 347102, false},
      {0, 360, bytes.data(), 0, false},
      {640, 0, bytes.data(), 0, false},
      {640, 360, nullptr, 345600, false},
      {640, 360, bytes.data(), 0, false},
      {-2, -2, bytes.data(), 6, false},
      // 65537 x 65536 wraps to 65536 in 32 bits: refused, not taken as a small picture.
      {65537, 65536, bytes.data(), 98304, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(instance.pushFrame(c.width, c.height, c.data, c.length), c.taken)
        << c.width << "x" << c.height << " " << c.length;
  }
  // Without a view there is no context: the two taken pictures go back undrawn.
  EXPECT_EQ(runtime_.run(), 2u);
  EXPECT_EQ(gl().count("Create"), 0);
  EXPECT_TRUE(gl().uploads().empty());
  // Ten more are taken with no run() between them, which works only if both pictures from the
  // table have gone back to the pool.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(push(instance, 64, 48)) << i;
}

TEST_F(RendererTest, ElevenPicturesWhileTheMainThreadIsBusyTenTakenOneDropped) {
  lp::StreamVideoInstance& instance = make();
  runtime_.view(kHandle, 400, 300);
  runtime_.run();
  // While held, the main thread's work stays queued, so run() does nothing and returns 0. No
  // picture returns to the pool in that time, and the eleventh finds it empty.
  runtime_.browser().hold();
  int taken = 0;
  for (int i = 0; i < 11; ++i) taken += push(instance, 320, 240);
  EXPECT_EQ(taken, 10);
  EXPECT_EQ(runtime_.run(), 0u);
  runtime_.browser().unhold();
  runtime_.run();
  // Drawn and back in the pool: the next ten are taken again.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(push(instance, 320, 240)) << i;
  // The pool has not grown: with ten pictures waiting again, one more is refused.
  EXPECT_FALSE(push(instance, 320, 240));
}

TEST_F(RendererTest, OddSizedPlanesUploadFromTheirOffsets) {
  lp::StreamVideoInstance& instance = make();
  runtime_.view(kHandle, 400, 300);
  runtime_.run();
  const auto bytes = picture(347101);
  ASSERT_TRUE(instance.pushFrame(641, 361, bytes.data(), 347101));
  runtime_.run();

  std::vector<ppt::RecordingGraphics::Upload> allocated;
  std::vector<ppt::RecordingGraphics::Upload> uploaded;
  // An upload with sub set fills an existing texture; the others only allocate one, with null
  // pixels. A first picture gives three of each, in the order Y, U, V.
  for (const auto& upload : gl().uploads()) (upload.sub ? uploaded : allocated).push_back(upload);
  ASSERT_EQ(allocated.size(), 3u);
  ASSERT_EQ(uploaded.size(), 3u);
  // Chroma sizes round down: 641 x 361 gives 320 x 180. Y takes 231,401 bytes, so U starts there,
  // and V starts 57,600 bytes later at 289,001. V ends at 346,601, which leaves the last 500 of
  // the 347,101 bytes unused.
  const struct {
    unsigned unit;
    int width;
    int height;
    size_t offset;
  } planes[] = {{0, 641, 361, 0}, {1, 320, 180, 231401}, {2, 320, 180, 289001}};
  const auto* y = static_cast<const uint8_t*>(uploaded[0].pixels);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(allocated[i].unit, planes[i].unit);
    EXPECT_EQ(allocated[i].width, planes[i].width);
    EXPECT_EQ(allocated[i].height, planes[i].height);
    EXPECT_EQ(allocated[i].format, static_cast<unsigned>(GL_LUMINANCE));
    EXPECT_EQ(allocated[i].pixels, nullptr);
    EXPECT_EQ(uploaded[i].unit, planes[i].unit);
    EXPECT_EQ(uploaded[i].texture, allocated[i].texture);
    EXPECT_EQ(uploaded[i].width, planes[i].width);
    EXPECT_EQ(uploaded[i].height, planes[i].height);
    const auto* plane = static_cast<const uint8_t*>(uploaded[i].pixels);
    // The offset is checked besides the bytes because U and V lie 57,600 = 225 x 256 apart, a
    // whole number of the pattern's repeats, so their bytes alone cannot tell them apart.
    EXPECT_EQ(static_cast<size_t>(plane - y), planes[i].offset);
    // The pool's copy holds the picture's own bytes there.
    const size_t size = static_cast<size_t>(planes[i].width) * static_cast<size_t>(planes[i].height);
    EXPECT_EQ(std::memcmp(plane, bytes.data() + planes[i].offset, size), 0);
  }
  // GL assumes rows aligned to 4 bytes by default. With a width of 641 it would then step 644
  // bytes per row and skew the picture; an alignment of 1 reads the rows packed.
  EXPECT_EQ(lastCall(gl(), "PixelStorei"), "PixelStorei(" + std::to_string(GL_UNPACK_ALIGNMENT) + ",1)");
}

TEST_F(RendererTest, TheViewportKeepsThePictureAspect) {
  // The picture fills one side of the view and is centred along the other, with halves rounded
  // down. For 1280 x 720 in 400 x 300 the height is 400 x 720 / 1280 = 225 and the offset (300 -
  // 225) / 2 = 37. For 480 x 640 the width is 225 and the offset 87. Of these rows, only the one
  // with space above and below writes a debug line.
  struct Case {
    int viewWidth;
    int viewHeight;
    int width;
    int height;
    const char* viewport;
    const char* debug;
  } cases[] = {
      {400, 300, 1280, 720, "Viewport(0,37,400,225)",
       " gl_w=400, gl_h=300  view_w=400 ,view_h=300 w=1280 h=720 ,pos=37\n"},
      {400, 300, 480, 640, "Viewport(87,0,225,300)", ""},
      {1600, 900, 1920, 1080, "Viewport(0,0,1600,900)", ""},
      {400, 300, 400, 300, "Viewport(0,0,400,300)", ""},
  };
  // Each row gets an instance of its own, so no picture size or view from the row before can
  // suppress the fitting.
  PP_Instance handle = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewport);
    lp::StreamVideoInstance& instance = make(handle);
    runtime_.view(handle, c.viewWidth, c.viewHeight);
    runtime_.run();
    gl().clearCalls();
    // Emptying the file here, after the view is set up, leaves only what drawing this picture
    // writes, so the whole text can be compared.
    std::ofstream(debugPath_, std::ios::trunc).close();
    ASSERT_TRUE(push(instance, c.width, c.height));
    runtime_.run();
    EXPECT_EQ(gl().count("Viewport"), 1);
    EXPECT_EQ(lastCall(gl(), "Viewport"), c.viewport);
    EXPECT_EQ(debugText(), c.debug);
    // The same size again is not fitted again.
    ASSERT_TRUE(push(instance, c.width, c.height));
    runtime_.run();
    EXPECT_EQ(gl().count("Viewport"), 1);
    runtime_.destroy(handle++);
  }
}

TEST_F(RendererTest, AViewMakesTheContextOnceAndResizesItAfterwards) {
  lp::StreamVideoInstance& instance = make();
  runtime_.view(kHandle, 400, 300);
  ASSERT_EQ(gl().contexts().size(), 1u);
  const auto expected = lp::contextAttributes(400, 300);
  EXPECT_EQ(gl().contexts()[0].attributes, std::vector<int32_t>(expected.begin(), expected.end()));
  const PP_Resource context = gl().contexts()[0].resource;
  EXPECT_EQ(gl().boundContext(kHandle), context);
  // Cleared, the whole view, both programs, the vertex buffer, and a first
  // swap that only clears.
  EXPECT_EQ(gl().count("Viewport(0,0,400,300)"), 1);
  EXPECT_EQ(gl().count("LinkProgram"), 2);
  EXPECT_EQ(gl().count("SwapBuffers"), 1);
  EXPECT_EQ(gl().count("DrawArrays"), 0);

  // The same size, an empty one and a negative one change nothing.
  gl().clearCalls();
  runtime_.view(kHandle, 400, 300);
  runtime_.view(kHandle, 0, 0);
  runtime_.view(kHandle, -5, 300);
  EXPECT_TRUE(gl().calls().empty());

  // This picture makes 1280 x 720 the known size. A repeated size is normally not fitted again, so
  // the Viewport call at the end can only come from the change of view.
  runtime_.run();
  ASSERT_TRUE(push(instance, 1280, 720));
  runtime_.run();
  runtime_.view(kHandle, 640, 480);
  EXPECT_EQ(lastCall(gl(), "ResizeBuffers"), "ResizeBuffers(" + std::to_string(context) + ",640,480)");
  EXPECT_EQ(gl().contexts().size(), 1u);
  // The next picture of the same size is fitted to the new view.
  gl().clearCalls();
  ASSERT_TRUE(push(instance, 1280, 720));
  runtime_.run();
  // The width fills the view: 640 x 720 / 1280 = 360 high, and (480 - 360) / 2 = 60 from the edge.
  EXPECT_EQ(lastCall(gl(), "Viewport"), "Viewport(0,60,640,360)");
}

TEST_F(RendererTest, ShadersMatrixAndVertexDataAreHandedOverAsTheyStand) {
  lp::StreamVideoInstance& instance = make();
  runtime_.view(kHandle, 400, 300);
  runtime_.run();
  ASSERT_TRUE(push(instance, 64, 48));
  runtime_.run();

  std::vector<std::string> vertex;
  std::vector<std::string> fragment;
  // Order counts here: the YUV program's shaders are expected before the RGB program's. Each
  // program compiles its own vertex shader, hence two of them.
  for (const auto& [name, shader] : gl().shaders()) {
    (shader.type == GL_VERTEX_SHADER ? vertex : fragment).push_back(shader.source);
  }
  ASSERT_EQ(vertex.size(), 2u);
  ASSERT_EQ(fragment.size(), 2u);
  EXPECT_EQ(vertex[0], lp::vertexShaderSource());
  EXPECT_EQ(fragment[0], lp::yuvFragmentShaderSource());
  EXPECT_EQ(fragment[1], lp::rgbFragmentShaderSource());
  // Every line but the last is padded to its shader's width and ends with a
  // line feed; the last has neither.
  const struct {
    std::string source;
    size_t width;
    size_t lines;
    const char* last;
  } texts[] = {{vertex[0], 36, 8, "}"}, {fragment[0], 59, 15, "}"}, {fragment[1], 59, 7, "}"}};
  for (const auto& text : texts) {
    size_t start = 0;
    size_t lines = 0;
    // Each step ends at a line feed, so the loop counts every line but the last. What remains from
    // start onwards is that last line, which is why one is added to the count below.
    for (size_t end; (end = text.source.find('\n', start)) != std::string::npos; start = end + 1, ++lines) {
      EXPECT_EQ(end - start, text.width) << text.source.substr(start, end - start);
    }
    EXPECT_EQ(lines + 1, text.lines);
    EXPECT_EQ(text.source.substr(start), text.last);
  }
  EXPECT_NE(fragment[0].find("  vec3 rgb = color_matrix * (yuv - vec3(0.0625, 0.5, 0.5));\n"), std::string::npos);

  EXPECT_EQ(gl().lastMatrix(), std::vector<float>(lp::kColorMatrix.begin(), lp::kColorMatrix.end()));
  // One matrix, not transposed. OpenGL ES 2 accepts no transposing here, so kColorMatrix has to be
  // stored column by column.
  EXPECT_EQ(lastCall(gl(), "UniformMatrix3fv"), "UniformMatrix3fv(color_matrix,1,0)");
  // Four corner positions come first, then their four texture coordinates. The top left corner
  // (-1, 1) gets (0, 0), which puts the picture's first row at the top. The eight position floats
  // take 32 bytes, the offset at which a_texCoord starts.
  const std::vector<float> expectedVertices = {-1, 1, -1, -1, 1, 1, 1, -1, 0, 0, 0, 1, 1, 0, 1, 1};
  ASSERT_EQ(gl().lastBufferData().size(), 64u);
  std::vector<float> vertices(16);
  std::memcpy(vertices.data(), gl().lastBufferData().data(), 64);
  EXPECT_EQ(vertices, expectedVertices);
  // The sampler numbers must match the texture units the planes are uploaded to: 0 for Y, 1 for U
  // and 2 for V.
  for (const char* call : {"Uniform1i(y_texture,0)", "Uniform1i(u_texture,1)", "Uniform1i(v_texture,2)"}) {
    EXPECT_EQ(gl().count(call), 1) << call;
  }
  EXPECT_EQ(lastCall(gl(), "VertexAttribPointer(a_position"),
            "VertexAttribPointer(a_position,2," + std::to_string(GL_FLOAT) + ",0,0,0)");
  EXPECT_EQ(lastCall(gl(), "VertexAttribPointer(a_texCoord"),
            "VertexAttribPointer(a_texCoord,2," + std::to_string(GL_FLOAT) + ",0,0,32)");
  // As a strip, the four vertices make the two triangles that cover the viewport.
  EXPECT_EQ(lastCall(gl(), "DrawArrays"), "DrawArrays(" + std::to_string(GL_TRIANGLE_STRIP) + ",0,4)");
}

TEST_F(RendererTest, ABurstIsDrawnOncePerCompletedSwap) {
  lp::StreamVideoInstance& instance = make();
  runtime_.view(kHandle, 320, 240);
  runtime_.run();
  gl().clearCalls();
  // Held swaps stay incomplete until completeHeldSwaps(), which stands in for a display slower
  // than the pictures.
  gl().holdSwaps(true);
  ASSERT_TRUE(push(instance, 320, 240));
  runtime_.run();
  EXPECT_EQ(gl().count("SwapBuffers"), 1);
  // Five more while that swap is out: uploaded, not drawn.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(push(instance, 320, 240));
  runtime_.run();
  // Six pictures of three planes each, counting the one drawn first: uploading does not wait for
  // the swap.
  EXPECT_EQ(gl().count("TexSubImage2D"), 18);
  EXPECT_EQ(gl().count("SwapBuffers"), 1);
  EXPECT_EQ(gl().count("DrawArrays"), 1);
  // The swap completes: one render with the newest contents, then nothing.
  EXPECT_EQ(gl().completeHeldSwaps(), 1u);
  runtime_.run();
  EXPECT_EQ(gl().count("SwapBuffers"), 2);
  EXPECT_EQ(gl().count("DrawArrays"), 2);
  // Nothing new arrived during the second swap, so its completion starts no third one.
  EXPECT_EQ(gl().completeHeldSwaps(), 1u);
  runtime_.run();
  EXPECT_EQ(gl().count("SwapBuffers"), 2);
}

TEST_F(RendererTest, FramesPerSecondAreCountedOverOneTickSecond) {
  lp::StreamVideoInstance& instance = make();
  EXPECT_EQ(instance.fps(), 0);
  runtime_.setNowMs(10000);
  runtime_.view(kHandle, 320, 240);
  // The first completed swap ends the first measuring second at once.
  runtime_.run();
  EXPECT_EQ(instance.fps(), 1);
  // These 24 pictures fall between 10,000 and 10,920 ms. With the one at 10,999 and the one at
  // 11,000 they make 26. The swap from setting the view is not among them, as it closed the
  // measurement before.
  for (int i = 0; i < 24; ++i) {
    runtime_.setNowMs(10000 + 40 * i);
    ASSERT_TRUE(push(instance, 320, 240));
    runtime_.run();
  }
  EXPECT_EQ(instance.fps(), 1);
  runtime_.setNowMs(10999);
  ASSERT_TRUE(push(instance, 320, 240));
  runtime_.run();
  // 999 ms have passed, one short of a second, so the old rate still stands.
  EXPECT_EQ(instance.fps(), 1);
  runtime_.setNowMs(11000);
  ASSERT_TRUE(push(instance, 320, 240));
  runtime_.run();
  EXPECT_EQ(instance.fps(), 26);
  EXPECT_NE(debugText().find(", fps=26\n"), std::string::npos) << debugText();
}

TEST_F(RendererTest, FramesPerSecondCountEveryCompletedSwapAcrossALostContext) {
  lp::StreamVideoInstance& instance = make();
  runtime_.setNowMs(10000);
  runtime_.view(kHandle, 320, 240);
  runtime_.run();
  ASSERT_EQ(instance.fps(), 1);
  // One good swap, then three that fail on the lost context before the
  // plug-in hears of the loss, then five on the new context: each completed
  // swap is one frame, failed or not.
  int64_t now = 10000;
  const auto drawOne = [&](int w, int h) {
    now += 100;
    runtime_.setNowMs(now);
    ASSERT_TRUE(push(instance, w, h));
    runtime_.run();
  };
  drawOne(320, 240);
  // Only the recorded context is lost here; the instance learns of it from runtime_.loseContext()
  // further down. In between it goes on swapping on the dead context.
  ASSERT_TRUE(gl().loseContext(kHandle));
  gl().clearCalls();
  for (int i = 0; i < 3; ++i) drawOne(320, 240);
  EXPECT_EQ(gl().count("SwapBuffers"), 3);
  // The clearing swap and the one good picture. The three failed swaps were called, as the line
  // above shows, but do not count for the context.
  EXPECT_EQ(gl().contexts()[0].swaps, 2);
  runtime_.loseContext(kHandle);
  ASSERT_EQ(gl().contexts().size(), 2u);
  for (int i = 0; i < 5; ++i) drawOne(320, 240);
  EXPECT_EQ(gl().contexts()[1].swaps, 5);
  EXPECT_EQ(instance.fps(), 1);
  // The tenth frame of the second ends it: all ten are in the rate.
  ASSERT_EQ(now, 10900);
  // This picture comes at 11,000 ms, a full second after the first measurement: 1 + 3 + 5 + 1 =
  // 10.
  drawOne(320, 240);
  EXPECT_EQ(instance.fps(), 10);
  EXPECT_NE(debugText().find(", fps=10\n"), std::string::npos) << debugText();
}

TEST_F(RendererTest, AfterAContextLossTheNextPictureDraws) {
  lp::StreamVideoInstance& instance = make();
  runtime_.view(kHandle, 320, 240);
  runtime_.run();
  ASSERT_TRUE(push(instance, 320, 240));
  runtime_.run();
  const PP_Resource first = gl().boundContext(kHandle);

  // A swap on the lost context fails; its completion still comes.
  gl().loseContext(kHandle);
  ASSERT_TRUE(push(instance, 160, 120));
  runtime_.run();
  // The clearing swap at the view and the first picture succeeded; the third swap failed and is
  // not counted.
  EXPECT_EQ(gl().contexts()[0].swaps, 2);

  gl().clearCalls();
  gl().clearUploads();
  runtime_.loseContext(kHandle);
  ASSERT_EQ(gl().contexts().size(), 2u);
  const PP_Resource second = gl().boundContext(kHandle);
  EXPECT_NE(second, first);
  EXPECT_EQ(gl().count("LinkProgram"), 2);
  EXPECT_EQ(gl().count("DeleteTextures"), 3);
  // The same size as before the loss: the textures are made anew and drawn.
  ASSERT_TRUE(push(instance, 160, 120));
  runtime_.run();
  // Three allocations and three fills. Had the old picture size been remembered across the loss,
  // the allocations would be missing and the fills would go to textures that no longer exist.
  EXPECT_EQ(gl().uploads().size(), 6u);
  EXPECT_EQ(gl().count("DrawArrays"), 1);
  EXPECT_EQ(lastCall(gl(), "SwapBuffers"), "SwapBuffers(" + std::to_string(second) + ")");
}

TEST_F(RendererTest, ShaderFailuresGoToTheConsoleAndNothingIsDrawn) {
  // Set before the view arrives, because the programs are built when the context is made.
  gl().failCompiles(true);
  gl().failLinks(true);
  lp::StreamVideoInstance& instance = make();
  runtime_.view(kHandle, 320, 240);
  runtime_.run();
  const auto errors = runtime_.console(kHandle, PP_LOGLEVEL_ERROR);
  // Three messages for each program: vertex shader, fragment shader, link. Entries 0 to 2 belong
  // to YUV and 3 to 5 to RGB, so a failed compile does not stop the later steps.
  ASSERT_EQ(errors.size(), 6u);
  EXPECT_EQ(errors[0], "vertex shader compile failed: recorded failure");
  EXPECT_EQ(errors[1], "fragment shader compile failed: recorded failure");
  EXPECT_EQ(errors[2], "YUV program link failed: recorded failure");
  EXPECT_EQ(errors[5], "RGB program link failed: recorded failure");
  ASSERT_TRUE(push(instance, 320, 240));
  runtime_.run();
  EXPECT_EQ(gl().count("DrawArrays"), 0);
  EXPECT_EQ(gl().count("UseProgram"), 0);
  // One swap from the view and one from the picture: the swap still happens even though no program
  // can draw.
  EXPECT_EQ(gl().count("SwapBuffers"), 2);
}

namespace {

class RendererWithoutGlTest : public RendererTest {
 protected:
  // The string is the name under which a plug-in asks the browser for the OpenGL ES 2 interface.
  RendererWithoutGlTest() : RendererTest({"PPB_OpenGLES2;1.0"}) {}
};

}  // namespace

TEST_F(RendererWithoutGlTest, TheConsoleSaysSoAndNothingIsDrawn) {
  lp::StreamVideoInstance& instance = make();
  // The message comes at creation, before any view is set.
  EXPECT_EQ(runtime_.console(kHandle, PP_LOGLEVEL_ERROR), std::vector<std::string>{"Unable to initialize GL PPAPI!"});
  runtime_.view(kHandle, 320, 240);
  // Pictures are still accepted without GL, so whoever delivers them sees no difference. With no
  // swap ever completed, the rate stays 0.
  EXPECT_TRUE(push(instance, 320, 240));
  runtime_.run();
  runtime_.view(kHandle, 640, 480);
  EXPECT_TRUE(gl().calls().empty());
  EXPECT_EQ(instance.fps(), 0);
}
