// The extractor over networks loaded from parameter files, with custom
// layers supplied by a derived network that count and record their calls.
#include "nn/layers/core/Extractor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nn/layers/core/Allocator.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/Net.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/PoolAllocator.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/EmptyAllocator.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "support/testing/TempDir.h"

namespace vorn {
namespace {

using test::EmptyAllocator;

// What the custom layers saw, shared by every layer of one network.
struct Record {
  // Counts layer runs over the life of the network, not of one extractor, so tests compare running
  // totals.
  std::atomic<int> calls{0};
  // Stays -1 until a Probe runs; AddOne and FindsNothing touch only the counter.
  int pack_count = -1;
  size_t elem_bytes = 0;
};

// Adds 1 to every float32 value, in place.
class AddOne : public Layer {
 public:
  // Both flags matter: the layer implements only forward_in_place, so a run has to hand it a
  // tensor it may overwrite.
  explicit AddOne(Record* record) : record_(record) {
    single_io = true;
    can_run_in_place = true;
  }
  int forward_in_place(Mat& blob, const RunOptions&) const override {
    ++record_->calls;
    // Number of floats in one channel: 3 x 2 x 1 elements of 4 bytes give 6, and elements of 16
    // bytes would count as four floats each. The loop fetches each channel's address anew, so it
    // does not assume that channels lie back to back.
    const size_t per_channel = static_cast<size_t>(blob.w) * blob.h * blob.d * blob.elem_bytes / 4;
    for (int q = 0; q < blob.c; ++q) {
      float* values = reinterpret_cast<float*>(blob.channel_data(q));
      for (size_t i = 0; i < per_channel; ++i) values[i] += 1.f;
    }
    return 0;
  }

 private:
  // Borrowed: it points into the TestNet that made the layer.
  Record* record_;
};

// Records what it receives and hands it on unchanged.
class Probe : public Layer {
 public:
  // The two flags tell the network which forms this layer takes, and the recorded pack_count and
  // elem_bytes then show which form really arrived.
  Probe(Record* record, bool packed, bool bf16) : record_(record) {
    single_io = true;
    accepts_packed = packed;
    accepts_bf16 = bf16;
  }
  int forward(const Mat& bottom, Mat& top, const RunOptions&) const override {
    ++record_->calls;
    record_->pack_count = bottom.pack_count;
    record_->elem_bytes = bottom.elem_bytes;
    top = bottom;
    return 0;
  }

 private:
  Record* record_;
};

// Reads its inputs and finds nothing, as a detection layer without
// detections does: its output stays empty.
class FindsNothing : public Layer {
 public:
  explicit FindsNothing(Record* record) : record_(record) {}
  int forward_multi(const std::vector<Mat>&, std::vector<Mat>& tops, const RunOptions&) const override {
    ++record_->calls;
    // Released outputs together with a return of 0 are what separates "nothing found" from a
    // failed layer.
    for (Mat& top : tops) top.release();
    return 0;
  }

 private:
  Record* record_;
};

// Supplies the test layers by type name and holds the record they share. Names such as Input,
// Split and Packing match nothing here and give null.
class TestNet : public Net {
 public:
  Record record;
  Layer* make_custom_layer_by_name(const char* type) const override {
    // The factory method is const but its layers must write to the record. The tests declare their
    // networks non-const, which keeps such writes well defined.
    Record* r = const_cast<Record*>(&record);
    Layer* layer = nullptr;
    if (std::strcmp(type, "AddOne") == 0) layer = new AddOne(r);
    if (std::strcmp(type, "Probe") == 0) layer = new Probe(r, false, false);
    if (std::strcmp(type, "PackedProbe") == 0) layer = new Probe(r, true, false);
    if (std::strcmp(type, "Bf16Probe") == 0) layer = new Probe(r, false, true);
    if (std::strcmp(type, "FindsNothing") == 0) layer = new FindsNothing(r);
    return layer;
  }
};

// Each test gets its own fixture and so its own directory; within a test, the parameter and weight
// files keep the same two names and are overwritten.
class ExtractorTest : public ::testing::Test {
 protected:
  // Loads `param` (and empty weights) into `net`.
  void load(Net& net, const std::string& param) {
    const std::string path = dir_.file("net.param");
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // load_param opens the file.
    std::ofstream(path, std::ios::trunc) << param;
    const std::string weights = dir_.file("net.bin");
    // Opening with trunc is enough to create an empty file; the layers used in these networks read
    // no weights.
    std::ofstream(weights, std::ios::trunc).flush();
    ASSERT_EQ(net.load_param(path.c_str()), 0);
    ASSERT_EQ(net.load_model(weights.c_str()), 0);
  }

  // Entry i of channel q holds q * 100 + i, so while w * h is at most 100 every entry is distinct
  // and a misplaced one shows. Entry 14 of channel 2 is 214.
  static Mat ramp(int w, int h, int c) {
    Mat m(w, h, c, 4u, nullptr);
    for (int q = 0; q < c; ++q)
      for (int i = 0; i < w * h; ++i) reinterpret_cast<float*>(m.channel_data(q))[i] = static_cast<float>(q * 100 + i);
    return m;
  }

  // Valid only for unpacked float32 tensors, since it indexes the channel as plain floats.
  static float at(const Mat& m, int q, int i) { return reinterpret_cast<const float*>(m.channel_data(q))[i]; }

  vantel::testing::TempDir dir_{"vorn-extractor-"};
};

TEST_F(ExtractorTest, InPlaceLayersLeaveTheCallersTensorAndEachOtherAlone) {
  TestNet net;
  // The second line of the text counts layers and blobs: here four layers, and the five blobs
  // data, d1, d2, o1 and o2. Each layer line gives type, name, number of inputs, number of
  // outputs, then the blob names.
  load(net,
       "7767517\n4 5\nInput in 0 1 data\nSplit sp 1 2 data d1 d2\n"
       "AddOne a1 1 1 d1 o1\nAddOne a2 1 1 d2 o2\n");
  const Mat input = ramp(3, 2, 2);
  Mat o1, o2;
  {
    // The inner scope ends the extractor before the values are compared, so both outputs must stay
    // readable without it.
    Extractor ex = net.make_extractor();
    ASSERT_EQ(ex.input("data", input), 0);
    ASSERT_EQ(ex.extract("o1", o1), 0);
    ASSERT_EQ(ex.extract("o2", o2), 0);
  }
  // For channel 1, entry 5, the input must still read 105 and both outputs 106. With a buffer
  // shared between the two branches, an output would read 107.
  for (int q = 0; q < 2; ++q) {
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(at(input, q, i), q * 100 + i);
      // Each reader had its own copy: one was added, not two.
      EXPECT_EQ(at(o1, q, i), q * 100 + i + 1);
      EXPECT_EQ(at(o2, q, i), q * 100 + i + 1);
    }
  }
  EXPECT_EQ(net.record.calls, 2);
}

TEST_F(ExtractorTest, ASecondExtractRunsNoLayer) {
  TestNet net;
  load(net, "7767517\n3 3\nInput in 0 1 data\nAddOne a 1 1 data mid\nAddOne b 1 1 mid out\n");
  Extractor ex = net.make_extractor();
  ASSERT_EQ(ex.input("data", ramp(4, 1, 1)), 0);
  Mat first, second;
  ASSERT_EQ(ex.extract("out", first), 0);
  EXPECT_EQ(net.record.calls, 2);
  // The blob is already computed, so the count stays at 2 and the value is the input's 3 plus one
  // from each layer, 5.
  ASSERT_EQ(ex.extract("out", second), 0);
  EXPECT_EQ(net.record.calls, 2);
  EXPECT_EQ(at(second, 0, 3), 5.f);
  // A fresh extractor computes again.
  Extractor again = net.make_extractor();
  ASSERT_EQ(again.input("data", ramp(4, 1, 1)), 0);
  ASSERT_EQ(again.extract("out", second), 0);
  EXPECT_EQ(net.record.calls, 4);
}

// An output its layer left empty is that layer's answer: handed out empty
// with 0, computed once, and refused by a layer that would read it.
TEST_F(ExtractorTest, AnOutputLeftEmptyComesOutEmptyOnce) {
  test::DiagnosticCapture capture;
  TestNet net;
  load(net, "7767517\n3 3\nInput in 0 1 data\nFindsNothing f 1 1 data found\nAddOne a 1 1 found out\n");
  Extractor ex = net.make_extractor();
  ASSERT_EQ(ex.input("data", ramp(4, 1, 1)), 0);
  // Starts out filled, so the emptiness checked below must come from extract and not from a fresh
  // Mat.
  Mat found = ramp(2, 1, 1);
  EXPECT_EQ(ex.extract("found", found), 0);
  EXPECT_TRUE(found.is_empty());
  EXPECT_EQ(net.record.calls, 1);
  EXPECT_EQ(ex.extract("found", found), 0);
  EXPECT_TRUE(found.is_empty());
  EXPECT_EQ(net.record.calls, 1);
  // An empty result is no fault, so neither extract may have printed a message.
  EXPECT_EQ(capture.take_text(), "");
  Mat out;
  // Layer a is refused before it runs and f is not run again to fill the gap, which is why the
  // count below is still 1.
  EXPECT_EQ(ex.extract("out", out), -1);
  EXPECT_EQ(capture.take_text(), "layer a cannot run: its input blob found is empty\n");
  EXPECT_EQ(net.record.calls, 1);
}

TEST_F(ExtractorTest, UnknownNamesListWhatWouldWork) {
  test::DiagnosticCapture capture;
  TestNet net;
  load(net, "7767517\n3 4\nInput in 0 1 data\nSplit sp 1 2 data x y\nAddOne a 1 1 x out\n");
  Extractor ex = net.make_extractor();
  Mat out;
  // Drops whatever loading may have printed, so that the comparison sees only the text of the
  // failed lookup.
  capture.clear();
  EXPECT_EQ(ex.extract("nope", out), -1);
  // The suggestions are the blobs no layer reads: y and out. Blob x is left out because layer a
  // consumes it.
  EXPECT_EQ(capture.take_text(),
            "find_blob_index_by_name nope failed\nTry\n    ex.extract(\"y\", out0);\n    ex.extract(\"out\", out1);\n");
  capture.clear();
  EXPECT_EQ(ex.input("nada", ramp(1, 1, 1)), -1);
  EXPECT_EQ(capture.take_text(), "find_blob_index_by_name nada failed\nTry\n    ex.input(\"data\", in0);\n");
  // The index overloads refuse numbers outside the graph; its four blobs have indices 0 to 3.
  EXPECT_EQ(ex.extract(99, out), -1);
  EXPECT_EQ(ex.extract(-1, out), -1);
}

TEST_F(ExtractorTest, Bf16StorageReachesLayersThatAcceptItAndComesOutFloat32) {
  TestNet net;
  // Set before load, so the option is already in place when the layers are created.
  net.opt.enable_bf16_storage = true;
  load(net, "7767517\n2 2\nInput in 0 1 data\nBf16Probe p 1 1 data out\n");
  Mat input(5, 4u, nullptr);
  // The first value is 0x3F80C000. Cutting the low 16 bits gives exactly 1, while rounding to
  // nearest would give 1.0078125, so it tells truncation from rounding. Likewise 65504 comes back
  // as 65280; -2.5 and 0 survive unchanged.
  const float values[5] = {1.f + 1.f / 256 + 1.f / 512, -2.5f, 3.14159f, 0.f, 65504.f};
  std::memcpy(input.data, values, sizeof values);
  Extractor ex = net.make_extractor();
  ASSERT_EQ(ex.input("data", input), 0);
  Mat out;
  ASSERT_EQ(ex.extract("out", out), 0);
  // Two bytes per element prove the layer saw the 16-bit form; the four bytes checked next show
  // that extract widened the result again.
  EXPECT_EQ(net.record.elem_bytes, 2u);
  ASSERT_EQ(out.elem_bytes, 4u);
  ASSERT_EQ(out.w, 5);
  for (int i = 0; i < 5; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &values[i], 4);
    // A bf16 value is the upper half of a float32, so clearing the lower half gives the expected
    // result of the round trip.
    bits &= 0xFFFF0000u;
    float expected;
    std::memcpy(&expected, &bits, 4);
    EXPECT_EQ(reinterpret_cast<const float*>(out.data)[i], expected) << i;
  }
}

TEST_F(ExtractorTest, LayersThatAcceptPackingGetChannelsPackedByTheLevel) {
  struct Case {
    int channels;
    int pack_sse2;
    int pack_avx;
  };
  // The widest pack that divides the channel count wins: with AVX, 16 and 24 pack by 8, 12 falls
  // back to 4, and 6 stays unpacked. Without AVX the limit is 4.
  const Case cases[] = {{12, 4, 4}, {16, 4, 8}, {6, 1, 1}, {24, 4, 8}};
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + ", " + std::to_string(c.channels) + " channels");
      // A new network for each case, so the recorded pack count cannot be left over from the
      // previous one.
      TestNet net;
      load(net, "7767517\n2 2\nInput in 0 1 data\nPackedProbe p 1 1 data out\n");
      const Mat input = ramp(3, 2, c.channels);
      // The base level shares the SSE2 column: it too packs by 4.
      const int expected = level == CpuLevel::avx || level == CpuLevel::avx2 ? c.pack_avx : c.pack_sse2;
      Mat packed, plain;
      {
        Extractor ex = net.make_extractor();
        ASSERT_EQ(ex.input("data", input), 0);
        // The third argument 1 hands the tensor out in its packed form, while 0 further down asks
        // for plain channels. With 16 channels packed by 8, c is 2 here and 16 there.
        ASSERT_EQ(ex.extract("out", packed, 1), 0);
        EXPECT_EQ(net.record.pack_count, expected);
        EXPECT_EQ(packed.pack_count, expected);
        EXPECT_EQ(packed.c, c.channels / expected);
        ASSERT_EQ(ex.extract("out", plain, 0), 0);
      }
      ASSERT_EQ(plain.pack_count, 1);
      ASSERT_EQ(plain.c, c.channels);
      // Probe changes nothing, so packing followed by unpacking must give back the input exactly.
      for (int q = 0; q < c.channels; ++q)
        for (int i = 0; i < 6; ++i) ASSERT_EQ(at(plain, q, i), at(input, q, i));
    }
  }
}

TEST_F(ExtractorTest, AChainOfAHundredThousandLayersRuns) {
  // Asking for the last blob draws in the whole chain. An extractor that recursed once per layer
  // would need a stack 100000 calls deep.
  constexpr int kLayers = 100000;
  std::ostringstream param;
  // One more than kLayers on both counts: the Input layer, and its blob b0.
  param << "7767517\n" << kLayers + 1 << ' ' << kLayers + 1 << "\nInput in 0 1 b0\n";
  for (int i = 0; i < kLayers; ++i) param << "AddOne a" << i << " 1 1 b" << i << " b" << i + 1 << '\n';
  TestNet net;
  load(net, param.str());
  Extractor ex = net.make_extractor();
  ASSERT_EQ(ex.input("b0", ramp(2, 1, 1)), 0);
  Mat out;
  ASSERT_EQ(ex.extract(("b" + std::to_string(kLayers)).c_str(), out), 0);
  EXPECT_EQ(net.record.calls, kLayers);
  // Entry 1 starts as 1 and gains one per layer, giving 100001, which float32 still holds exactly.
  EXPECT_EQ(at(out, 0, 1), 1.f + kLayers);
}

TEST_F(ExtractorTest, OutputsHoldNoPoolMemoryAndTeardownIsQuiet) {
  test::DiagnosticCapture capture;
  {
    TestNet net;
    load(net, "7767517\n3 3\nInput in 0 1 data\nAddOne a 1 1 data mid\nAddOne b 1 1 mid out\n");
    Mat out;
    {
      Extractor ex = net.make_extractor();
      const Mat input = ramp(5, 3, 3);
      ASSERT_EQ(ex.input("data", input), 0);
      ASSERT_EQ(ex.extract("out", out), 0);
      // The first layer copied the caller's tensor into the network's pool.
      EXPECT_EQ(out.allocator, nullptr);
      // The last entry of the last channel: 214 from the ramp plus one from each of the two
      // layers.
      EXPECT_EQ(at(out, 2, 14), 216.f);
    }
    // The output outlives the extractor and the network.
    (void)out;
  }
  // Read after the network and the extractor are gone, so a complaint made while they were torn
  // down would be in the text.
  EXPECT_EQ(capture.take_text(), "");
}

TEST_F(ExtractorTest, AFailedCopyFailsTheRunAndTouchesNothing) {
  TestNet net;
  EmptyAllocator empty;
  // AddOne works in place, so the caller's tensor has to be copied first, and that copy is the
  // allocation meant to fail.
  net.opt.tensor_allocator = &empty;
  load(net, "7767517\n2 2\nInput in 0 1 data\nAddOne a 1 1 data out\n");
  const Mat input = ramp(4, 2, 1);
  Extractor ex = net.make_extractor();
  ASSERT_EQ(ex.input("data", input), 0);
  Mat out;
  // The failure has its own code, -100, distinct from the -1 of unknown names and refused layers.
  // No layer ran, and the input's last entry is still 7.
  EXPECT_EQ(ex.extract("out", out), -100);
  EXPECT_TRUE(out.is_empty());
  EXPECT_EQ(net.record.calls, 0);
  EXPECT_EQ(at(input, 0, 7), 7.f);
}

TEST_F(ExtractorTest, RunningBeforeTheWeightsLoadedFails) {
  test::DiagnosticCapture capture;
  TestNet net;
  // Writes the parameter file by hand, because the fixture's load would go on to load the weights
  // as well.
  const std::string path = dir_.file("net.param");
  std::ofstream(path, std::ios::trunc) << "7767517\n2 2\nInput in 0 1 data\nAddOne a 1 1 data out\n";
  ASSERT_EQ(net.load_param(path.c_str()), 0);
  Extractor ex = net.make_extractor();
  ASSERT_EQ(ex.input("data", ramp(1, 1, 1)), 0);
  Mat out;
  capture.clear();
  EXPECT_EQ(ex.extract("out", out), -1);
  EXPECT_EQ(capture.take_text(), "extract out failed: the network's weights are not loaded\n");
  EXPECT_EQ(net.record.calls, 0);
  // The input itself needs no layer.
  EXPECT_EQ(ex.extract("data", out), 0);
}

TEST_F(ExtractorTest, LoadingAgainReplacesTheGraph) {
  TestNet net;
  const std::string param = "7767517\n2 2\nInput in 0 1 data\nAddOne a 1 1 data out\n";
  load(net, param);
  load(net, param);
  // Two layers, not four: the second load replaces the graph instead of appending to it. The same
  // holds for the blobs and for the input and output names below.
  EXPECT_EQ(net.layers().size(), 2u);
  EXPECT_EQ(net.blobs().size(), 2u);
  ASSERT_EQ(net.input_names().size(), 1u);
  EXPECT_STREQ(net.input_names()[0], "data");
  ASSERT_EQ(net.output_names().size(), 1u);
  EXPECT_STREQ(net.output_names()[0], "out");
}

// A refused layer fails the parameter file itself, so that the fault is not
// pinned on the weight file later; weights loaded anyway are refused too.
TEST_F(ExtractorTest, ALayerRejectingItsParametersFailsTheParameterFile) {
  test::DiagnosticCapture capture;
  TestNet net;
  const std::string path = dir_.file("net.param");
  // The trailing 0=0 gives parameter 0 the value 0, which Packing refuses.
  std::ofstream(path, std::ios::trunc) << "7767517\n2 2\nInput in 0 1 data\nPacking p 1 1 data out 0=0\n";
  capture.clear();
  EXPECT_EQ(net.load_param(path.c_str()), -1);
  const std::string loading = capture.take_text();
  // Searches instead of comparing the whole text, as other lines may stand around this one.
  EXPECT_NE(loading.find("layer load_param 1 p failed\n"), std::string::npos) << loading;
  const std::string weights = dir_.file("net.bin");
  std::ofstream(weights, std::ios::trunc).flush();
  capture.clear();
  // The refusal is remembered: loading the weights stops at layer 1, which is p, as Input is layer
  // 0.
  EXPECT_EQ(net.load_model(weights.c_str()), -1);
  EXPECT_EQ(capture.take_text(), "load_model error at layer 1, parameter file has inconsistent content.\n");
}

TEST_F(ExtractorTest, ShapeHintsReachTheBlobs) {
  TestNet net;
  // The value after -23330= is an array led by its length: four numbers, namely the dimension
  // count, w, h and c. So the first hint is 3 dimensions of 224 x 224 x 3 and the second is 2
  // dimensions of 7 x 5.
  load(net, "7767517\n2 2\nInput in 0 1 data -23330=4,3,224,224,3\nAddOne a 1 1 data out -23330=4,2,7,5,0\n");
  const Mat& hint = net.blobs()[0].shape;
  EXPECT_EQ(hint.ndims, 3);
  EXPECT_EQ(hint.w, 224);
  EXPECT_EQ(hint.c, 3);
  // 224 * 224 elements per channel. The hint carries sizes only, so its data pointer stays null.
  EXPECT_EQ(hint.channel_step, 50176u);
  EXPECT_EQ(hint.data, nullptr);
  EXPECT_EQ(net.blobs()[1].shape.ndims, 2);
  EXPECT_EQ(net.blobs()[1].shape.h, 5);
  // Layer a also gets the hint of the blob it reads, so it knows its input shape before any run.
  ASSERT_EQ(net.layers()[1]->bottom_shapes.size(), 1u);
  EXPECT_EQ(net.layers()[1]->bottom_shapes[0].w, 224);
}

}  // namespace
}  // namespace vorn
