// vorn_run against numpy: a network of many layer cases runs at every CPU
// level this processor has, with one and with more threads, and each output
// must equal numpy's bit for bit. Malformed files and bad arguments end with
// the documented exit status and message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "tools/vorn_run/tests/VornRunHarness.h"
#include "tools/vorn_run/tests/VornRunServer.h"

namespace {

using vantel::testing::ProcessResult;
using vantel::testing::runProcess;
using vantel::testing::TempDir;
using vorn_run_test::expect_each_run_fails;
using vorn_run_test::FailingRun;
using vorn_run_test::run_against_numpy;
using vorn_run_test::script;
using vorn_run_test::ThreadBits;
using vorn_run_test::ThreadRuns;
using vorn_run_test::tool;
using vorn_run_test::VornRunServer;
using vorn_run_test::write_file;

// The table tests share this form: a Python script name and a number, with the thread options left
// to the harness. Only the activation test below passes ThreadBits and ThreadRuns values itself.
TEST(VornRun, LayersMatchNumpyAtEveryLevelAndThreadCount) { run_against_numpy("make_cases.py", 100); }

TEST(VornRun, PaddingMatchesNumpyAtEveryLevelAndThreadCount) { run_against_numpy("make_padding_cases.py", 70); }

TEST(VornRun, CropMatchesNumpyAtEveryLevelAndThreadCount) { run_against_numpy("make_crop_cases.py", 35); }

TEST(VornRun, InterpMatchesNumpyAtEveryLevelAndThreadCount) { run_against_numpy("make_interp_cases.py", 60); }

TEST(VornRun, ReorderingLayersMatchNumpyAtEveryLevelAndThreadCount) {
  run_against_numpy("make_reorder_cases.py", 200);
}

// Each channel's run is cut into fixed pieces whatever the thread count, so
// threads change only who walks a piece: the table's large channels split
// across 2 and 3 threads at the highest level.
// Near 10 s on two cores: numpy replays more than 480,000 values to write the
// table (the C library's functions called value by value, about half the
// time), then the driver runs it six times under the sanitizers.
TEST(VornRun, ActivationsMatchNumpyAtEveryLevelAndSplitAcrossThreads) {
  // These two extra arguments replace what the other tables leave unsaid, so a change to the
  // harness's defaults does not reach this test.
  run_against_numpy("make_activation_cases.py", 800, ThreadBits::may_differ, ThreadRuns::split_at_top_level);
}

TEST(VornRun, PerChannelLayersMatchNumpyAtEveryLevelAndThreadCount) {
  run_against_numpy("make_perchannel_cases.py", 150);
}

TEST(VornRun, NormalisationLayersMatchNumpyAtEveryLevelAndThreadCount) { run_against_numpy("make_norm_cases.py", 190); }

TEST(VornRun, QuantizationLayersMatchNumpyAtEveryLevelAndThreadCount) { run_against_numpy("make_quant_cases.py", 400); }

TEST(VornRun, UnaryOpMatchesNumpyAtEveryLevelAndThreadCount) { run_against_numpy("make_unaryop_cases.py", 120); }

// Each entry is a case name, the parameter text, the weight bytes and the text expected in the
// failure. The parameter text is a magic line, a line with the layer and blob counts, then one
// line per layer: type, name, number of bottoms, number of tops, the bottom names, the top names
// and id=value settings. An array setting is keyed -23300 minus its id and starts with its length,
// so -23300=2,3,9 gives id 0 the two values 3 and 9, and -23340 means id 40, which is over the
// limit of 32.
TEST(VornRun, MalformedFilesFailWithTheirMessage) {
  // Built with an explicit length because the bytes are all NUL, which a plain C string would read
  // as empty. MemoryData with 0=4 wants 16 bytes and finds 8.
  const std::string md_weights(8, '\0');  // two floats where four are wanted
  // The 300-byte name passes the 255-byte limit that the expected message states. The text sits in
  // a local because the table entry takes its c_str(), which must stay valid until the call
  // returns.
  const std::string long_name = "7767517\n2 2\nInput in 0 1 data\nNoop " + std::string(300, 'n') + " 1 1 data out\n";
  // The input has 10 values, and many cases step just past a limit derived from that. Slice pieces
  // of 3 and 9 need 12. A reflect pad of 10 is refused because it must be smaller than the extent,
  // so 9 would be the largest. A crop start of -12 wraps to -2 and is still outside. Two channels
  // padded by one in front make 3 but bring a single fill value. Keep the counts on the second
  // line in step with the layer lines when editing a case, or a count error may be reported before
  // the fault under test.
  expect_each_run_fails({
      {"bad magic", "7767516\n1 1\nInput in 0 1 data\n", "",
       "not a network parameter file: it starts with 7767516, not 7767517"},
      {"magic not a number", "magic\n1 1\n", "", "parse magic failed: not a network parameter file"},
      {"zero layer count", "7767517\n0 1\n", "", "invalid layer_count or blob_count"},
      {"negative blob count", "7767517\n1 -4\nInput in 0 1 data\n", "", "invalid layer_count or blob_count"},
      {"absurd layer count", "7767517\n2000000000 2\nInput in 0 1 data\n", "", "invalid layer_count or blob_count"},
      {"counts past the end of the file", "7767517\n3 3\nInput in 0 1 data\nNoop n 1 1 data out\n", "",
       "parse layer_type failed"},
      {"layer name missing", "7767517\n1 1\nInput\n", "", "parse layer_name failed"},
      {"layer name of 300 bytes", long_name.c_str(), "",
       "layer_name nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn... is longer than 255 bytes"},
      {"negative bottom count", "7767517\n2 2\nInput in 0 1 data\nNoop n -1 1 data out\n", "",
       "parse bottom_count failed"},
      {"absurd top count", "7767517\n2 2\nInput in 0 1 data\nNoop n 1 99999999 data out\n", "",
       "parse top_count failed"},
      {"unknown layer type", "7767517\n2 2\nInput in 0 1 data\nBogus n 1 1 data out\n", "",
       "layer Bogus not exists or registered"},
      {"bottom name missing", "7767517\n2 2\nInput in 0 1 data\nNoop n 1 1\n", "", "parse bottom_name failed"},
      {"top name missing", "7767517\n2 2\nInput in 0 1 data\nNoop n 1 1 data\n", "", "parse blob_name failed"},
      {"parameter id out of range", "7767517\n2 2\nInput in 0 1 data 32=1\nNoop n 1 1 data out\n", "",
       "id < VORN_MAX_PARAM_COUNT failed (id=32, VORN_MAX_PARAM_COUNT=32)"},
      {"array id out of range", "7767517\n2 2\nInput in 0 1 data -23340=1,2\nNoop n 1 1 data out\n", "",
       "id < VORN_MAX_PARAM_COUNT failed (id=40, VORN_MAX_PARAM_COUNT=32)"},
      {"too many blobs", "7767517\n2 1\nInput in 0 1 data\nNoop n 1 1 data out\n", "",
       "layer 1 n names more blobs than blob_count 1"},
      {"bottom never produced", "7767517\n2 3\nInput in 0 1 data\nNoop n 1 1 ghost out\n", "",
       "extract failed: blob ghost, read by layer n, is produced by no layer"},
      {"input never set", "7767517\n2 2\nInput in 0 1 data\nNoop n 1 1 data out\n", "",
       "extract failed: input blob data was never set"},
      {"cut-short weights", "7767517\n2 2\nInput in 0 1 data\nMemoryData md 0 1 out 0=4\n", md_weights,
       "ModelBin read weight_data failed 8"},
      {"missing weights", "7767517\n2 2\nInput in 0 1 data\nMemoryData md 0 1 out 0=4\n", "",
       "layer load_model 1 md failed"},
      {"slice pieces past the input", "7767517\n2 3\nInput in 0 1 data\nSlice s 1 2 data out x -23300=2,3,9\n", "",
       "Slice pieces pass the input's extent 10"},
      {"permute order outside the table",
       "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d2 0=5 1=2\nPermute p 1 1 d2 out 0=2\n", "",
       "Permute order 2 does not exist for 2 dimensions"},
      {"permute of 2-byte scalars",
       "7767517\n4 4\nInput in 0 1 data\nReshape r 1 1 data d2 0=5 1=2\nCast c 1 1 d2 h 0=1 1=2\n"
       "Permute p 1 1 h out 0=1\n",
       "", "Permute moves 4-byte scalars, not 2-byte ones"},
      {"reorg of 2-byte scalars", "7767517\n3 3\nInput in 0 1 data\nCast c 1 1 data h 0=1 1=2\nReorg r 1 1 h out 0=1\n",
       "", "Reorg moves 4-byte scalars, not 2-byte ones"},
      {"shuffle group below 1", "7767517\n2 2\nInput in 0 1 data\nShuffleChannel s 1 1 data out 0=0\n", "",
       "ShuffleChannel group 0 must be at least 1"},
      {"reorg stride below 1", "7767517\n2 2\nInput in 0 1 data\nReorg r 1 1 data out 0=-2\n", "",
       "Reorg stride -2 must be at least 1"},
      {"pixel shuffle factor below 1", "7767517\n2 2\nInput in 0 1 data\nPixelShuffle p 1 1 data out 0=0\n", "",
       "PixelShuffle upscale_factor 0 must be at least 1"},
      {"padding border type 3", "7767517\n2 2\nInput in 0 1 data\nPadding p 1 1 data out 2=1 4=3\n", "",
       "Padding border_type 3 is not 0, 1 or 2"},
      {"negative padding", "7767517\n2 2\nInput in 0 1 data\nPadding p 1 1 data out 2=-1\n", "",
       "Padding pads and channel_fill_count must not be negative"},
      {"reflect pad as wide as the input", "7767517\n2 2\nInput in 0 1 data\nPadding p 1 1 data out 2=10 4=2\n", "",
       "Padding reflect pads must be smaller than the extents they mirror"},
      {"too few fill values",
       "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d3 0=5 1=1 2=2\nPadding p 1 1 d3 out 0=1 6=1 7=1\n",
       std::string(4, '\0'), "Padding has 1 fill values for 3 channels"},
      {"fill values missing", "7767517\n2 2\nInput in 0 1 data\nPadding p 1 1 data out 0=1 6=3\n", std::string(8, '\0'),
       "layer load_model 1 p failed"},
      {"crop offset past the input", "7767517\n2 2\nInput in 0 1 data\nCrop c 1 1 data out 0=12 3=4\n", "",
       "Crop box leaves the input"},
      {"crop negative offset", "7767517\n2 2\nInput in 0 1 data\nCrop c 1 1 data out 0=-1 3=4\n", "",
       "Crop box leaves the input"},
      {"crop negative size", "7767517\n2 2\nInput in 0 1 data\nCrop c 1 1 data out 0=1 3=-4\n", "",
       "Crop size -4 is negative"},
      {"crop range outside after wrapping",
       "7767517\n2 2\nInput in 0 1 data\nCrop c 1 1 data out -23309=1,-12 -23310=1,4\n", "",
       "Crop range -12..4 is outside an extent of 10"},
      {"crop range lists shorter than the axes",
       "7767517\n2 2\nInput in 0 1 data\nCrop c 1 1 data out -23309=1,1 -23310=1,4 -23311=2,0,0\n", "",
       "Crop range lists are shorter than the axis list"},
      {"crop values too few",
       "7767517\n4 5\nInput in 0 1 data\nSplit sp 1 2 data a b\nCrop k 1 1 b v 0=0 3=3\nCrop c 2 1 a v out 0=-233\n",
       "", "Crop needs 4 values for a 1-dimensional input, got 3"},
      {"interp resize type 4", "7767517\n2 2\nInput in 0 1 data\nInterp i 1 1 data out 0=4\n", "",
       "unsupported resize type 4"},
      {"interp resize type 0 asked to resize",
       "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d3 0=5 1=1 2=2\nInterp i 1 1 d3 out 0=0 3=4 4=4\n", "",
       "Interp resize_type 0 cannot resize"},
      {"interp dynamic form with one input", "7767517\n2 2\nInput in 0 1 data\nInterp i 1 1 data out 0=1 5=1\n", "",
       "Interp needs a second input that gives the output size"},
      {"concat of inputs that disagree",
       "7767517\n4 5\nInput in 0 1 data\nSplit sp 1 2 data a b\nReshape r 1 1 b b2 0=5 1=2\n"
       "Concat c 2 1 a b2 out\n",
       "", "Concat input 1 has 2 dimensions, the first 1"},
      {"hard sigmoid without a slope", "7767517\n2 2\nInput in 0 1 data\nHardSigmoid h 1 1 data out 0=0.0\n", "",
       "HardSigmoid alpha 0 must be above 0"},
      {"hard swish falling", "7767517\n2 2\nInput in 0 1 data\nHardSwish h 1 1 data out 0=-0.5 1=0.5\n", "",
       "HardSwish alpha -0.5 must be above 0"},
      {"sigmoid of float16", "7767517\n3 3\nInput in 0 1 data\nCast c 1 1 data h 0=1 1=2\nSigmoid s 1 1 h out\n", "",
       "Sigmoid takes float32 values, not 16-bit scalars"},
      {"absval of float16", "7767517\n3 3\nInput in 0 1 data\nCast c 1 1 data h 0=1 1=2\nAbsVal a 1 1 h out\n", "",
       "AbsVal takes float32 values, not 16-bit scalars"},
  });
}

// The per-channel layers refuse what their arrays or loops cannot serve:
// weights shorter than the channel extent (the input has 10), the factor
// input's sentinel with a bias, four dimensions where a layer walks three,
// no channels, scalars that are not float32.
TEST(VornRun, PerChannelFaultsFailWithTheirMessage) {
  // Makes n zero float32 values as raw bytes. The weights are as long as the layer's own settings
  // ask for, so that loading succeeds and the run gets as far as the channel check. BatchNorm with
  // 4 channels reads four arrays of 4 values, hence floats(16), and Scale with 4 factors and a
  // bias reads 4 + 4, hence floats(8).
  auto floats = [](size_t n) { return std::string(n * 4, '\0'); };
  // A wrong weight length here would produce a read failure instead of the expected message. Where
  // a scale's factors come from a second input (0=-233), the bytes belong to the MemoryData layer
  // that produces them, and Scale itself reads none. Extents follow the Reshape: 2 x 1 x 5 gives 5
  // channels, while a one-dimensional input counts its 10 values as the channel extent.
  expect_each_run_fails({
      {"batchnorm channel_count short", "7767517\n2 2\nInput in 0 1 data\nBatchNorm bn 1 1 data out 0=4\n", floats(16),
       "BatchNorm has 4 channel values for a channel extent of 10"},
      {"bias count short",
       "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d3 0=2 1=1 2=5\nBias b 1 1 d3 out 0=3\n", floats(3),
       "Bias has 3 bias values for a channel extent of 5"},
      {"scale count short", "7767517\n2 2\nInput in 0 1 data\nScale s 1 1 data out 0=4 1=1\n", floats(8),
       "Scale has 4 factors for a channel extent of 10"},
      {"scale factor input short",
       "7767517\n3 3\nInput in 0 1 data\nMemoryData md 0 1 f 0=4\nScale s 2 1 data f out 0=-233\n", floats(4),
       "Scale has 4 factors for a channel extent of 10"},
      {"prelu slopes short", "7767517\n2 2\nInput in 0 1 data\nPReLU p 1 1 data out 0=4\n", floats(4),
       "PReLU has 4 slopes for a channel extent of 10"},
      {"scale factor input with a bias",
       "7767517\n3 3\nInput in 0 1 data\nMemoryData md 0 1 f 0=10\nScale s 2 1 data f out 0=-233 1=1\n", floats(10),
       "Scale takes its factors from a second input (scale_count -233) and reads no bias"},
      {"scale of a 4-d blob",
       "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d4 0=1 1=1 11=2 2=5\nScale s 1 1 d4 out 0=5\n", floats(5),
       "Scale takes 1- to 3-dimensional blobs, not 4-dimensional ones"},
      {"prelu of a 4-d blob",
       "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d4 0=1 1=1 11=2 2=5\nPReLU p 1 1 d4 out 0=1\n", floats(1),
       "PReLU takes 1- to 3-dimensional blobs, not 4-dimensional ones"},
      {"batchnorm channel_count 0", "7767517\n2 2\nInput in 0 1 data\nBatchNorm bn 1 1 data out 0=0\n", "",
       "BatchNorm channel_count 0 must be at least 1"},
      {"batchnorm of float16 values",
       "7767517\n3 3\nInput in 0 1 data\nCast c 1 1 data h 0=1 1=2\nBatchNorm bn 1 1 h out 0=10\n", floats(40),
       "BatchNorm takes float32 values, not 2-byte scalars"},
      {"dropout of float16 values",
       "7767517\n3 3\nInput in 0 1 data\nCast c 1 1 data h 0=1 1=2\nDropout d 1 1 h out 0=0.5\n", "",
       "Dropout takes float32 values, not 2-byte scalars"},
  });
}

// A UnaryOp code outside the table stops the load instead of passing the
// input on unchanged.
TEST(VornRun, UnaryOpUnknownCodeFailsWithItsMessage) {
  // The two codes lie directly outside either end of the range 0..16, so an off-by-one in the
  // upper bound or a check that forgets negative values shows up.
  expect_each_run_fails({
      {"unaryop code 17", "7767517\n2 2\nInput in 0 1 data\nUnaryOp u 1 1 data out 0=17\n", "",
       "UnaryOp operation 17 is not one of 0..16"},
      {"unaryop code -1", "7767517\n2 2\nInput in 0 1 data\nUnaryOp u 1 1 data out 0=-1\n", "",
       "UnaryOp operation -1 is not one of 0..16"},
  });
}

// The normalisation layers refuse what would divide by zero, read past
// their weights or change a four-dimensional blob in part (Softmax and
// LayerNorm pass such a blob, and Softmax an axis it lacks, unchanged: their
// own test holds those). The input has 10 values; the Reshape lines make
// 3-D blobs of 5 channels and a 4-D blob of 2 depth planes of 5 channels.
TEST(VornRun, NormalisationFaultsFailWithTheirMessage) {
  // As in the per-channel test, a weight file must satisfy the layer's own counts, or the load
  // fails before the shape check. InstanceNorm with 3 channels needs 3 gammas and 3 betas, hence
  // floats(6).
  auto floats = [](size_t n) { return std::string(n * 4, '\0'); };
  // The sizes must multiply to the input's 10 values (2 x 1 x 5), or Reshape itself would refuse
  // the blob and hide the fault under test.
  const std::string to3d = "Reshape r 1 1 data d3 0=2 1=1 2=5\n";
  // Setting 11 adds the depth that makes the blob four-dimensional: 1 x 1 x 2 x 5 is again 10
  // values.
  const std::string to4d = "Reshape r 1 1 data d4 0=1 1=1 11=2 2=5\n";
  // The counts are for three layers and three blobs: Input, one Reshape and the layer under test,
  // with the blobs data, the reshaped one and out. An entry without a Reshape spells out its own
  // header with 2 2.
  const std::string head = "7767517\n3 3\nInput in 0 1 data\n";
  // Shared by the cases that hand a four-dimensional blob to a layer that takes at most three
  // dimensions.
  const std::string four_d_head = head + to4d;
  // Owns the concatenated texts, since the table below keeps only c_str() pointers into them. The
  // table refers to them by position, so add new texts at the end: one inserted in the middle
  // shifts every later index and pairs texts with the wrong messages.
  const std::vector<std::string> params = {
      "7767517\n2 2\nInput in 0 1 data\nGroupNorm g 1 1 data out 0=0 1=10 3=0\n",
      head + to3d + "GroupNorm g 1 1 d3 out 0=2 1=8 3=0\n",
      "7767517\n2 2\nInput in 0 1 data\nLRN l 1 1 data out 1=0\n",
      head + to3d + "Normalize n 1 1 d3 out 0=1 4=0 3=2\n",
      head + to3d + "InstanceNorm i 1 1 d3 out 0=3\n",
      head + "Reshape r 1 1 data d2 0=5 1=2\nLayerNorm l 1 1 d2 out 0=4\n",
      head + "Reshape r 1 1 data d3 0=5 1=2 2=1\nLayerNorm l 1 1 d3 out 0=6\n",
      four_d_head + "LRN l 1 1 d4 out\n",
      four_d_head + "MVN m 1 1 d4 out\n",
      four_d_head + "Normalize n 1 1 d4 out 1=1 3=1\n",
      four_d_head + "InstanceNorm i 1 1 d4 out 0=5 2=0\n",
      four_d_head + "GroupNorm g 1 1 d4 out 0=1 1=5 3=0\n",
      head + to3d + "Softmax s 1 1 d3 out 0=1\n",
      "7767517\n2 2\nInput in 0 1 data\nLRN l 1 1 data out 0=1 1=50000\n",
  };
  // Worked numbers: GroupNorm with 8 channels in 2 groups expects 4 per group, yet the blob has 5
  // in all. LayerNorm on a 5 x 2 blob counts 5 positions per group, and on a 5 x 2 x 1 blob 5 * 2
  // = 10, so 4 and 6 gammas fall short. An LRN window of 50000 squares to 2,500,000,000, past the
  // largest 32-bit int of 2,147,483,647, while 46340 squared is 2,147,395,600 and still fits.
  expect_each_run_fails({
      {"groupnorm group_count 0", params[0].c_str(), "", "GroupNorm group_count 0 must be at least 1"},
      {"groupnorm groups past the blob", params[1].c_str(), "",
       "GroupNorm has 2 groups of 4 channels, the blob 5 channels"},
      {"lrn window_size 0", params[2].c_str(), "", "LRN window_size 0 must be at least 1"},
      {"normalize scales short", params[3].c_str(), floats(2), "Normalize has 2 scale factors for 5 channels"},
      {"instancenorm gammas short", params[4].c_str(), floats(6),
       "InstanceNorm has 3 gamma and beta values for 5 channels"},
      {"layernorm 2-d gammas short", params[5].c_str(), floats(8),
       "LayerNorm has 4 gamma and beta values for 5 positions per group"},
      {"layernorm 3-d gammas short", params[6].c_str(), floats(12),
       "LayerNorm has 6 gamma and beta values for 10 positions per group"},
      {"lrn of a 4-d blob", params[7].c_str(), "", "LRN takes 1- to 3-dimensional blobs, not 4-dimensional ones"},
      {"mvn of a 4-d blob", params[8].c_str(), "", "MVN takes 1- to 3-dimensional blobs, not 4-dimensional ones"},
      {"normalize of a 4-d blob", params[9].c_str(), floats(1),
       "Normalize takes 1- to 3-dimensional blobs, not 4-dimensional ones"},
      {"instancenorm of a 4-d blob", params[10].c_str(), "",
       "InstanceNorm takes 1- to 3-dimensional blobs, not 4-dimensional ones"},
      {"groupnorm of a 4-d blob", params[11].c_str(), "",
       "GroupNorm takes 1- to 3-dimensional blobs, not 4-dimensional ones"},
      {"softmax axis without the format flag", params[12].c_str(), "", "param is too old, please regenerate!"},
      {"lrn square window past an int", params[13].c_str(), "",
       "LRN window_size 50000 is too wide for a window within a channel (at most 46340)"},
  });
}

// Counts, factors and pads whose products or sums do not fit, and faults
// whose message used to blame something else: each ends with status 1 and
// a line naming the real cause (the layer, or the parameter file rather than
// the weight file).
TEST(VornRun, OverflowsAndMisleadingFaultsNameTheirCause) {
  // The same 255-byte limit as for layer names, reached here through a bottom name. The local
  // keeps the text alive for the c_str() in the table.
  const std::string long_bottom = "7767517\n2 2\nInput in 0 1 data\nNoop n 1 1 " + std::string(300, 'b') + " out\n";
  // The factors are picked so that 32-bit arithmetic would give a believable wrong answer. 65536
  // squared is 2^32, which wraps to 0. Extents of -2, -3 and 1 multiply to 6, and the 24 bytes
  // supplied are exactly 6 floats, so only a check of each extent's sign finds the fault. The
  // totals in the messages are the true ones: 2 * 46340 * 46340 = 4294791200 channels, 10 + 2 *
  // 2147483647 = 4294967304 wide and 2 + 2147483647 + 1 = 2147483650 channels. The expected
  // "/net.param" ends in a line feed, so the path must close its line.
  expect_each_run_fails({
      {"pixel shuffle factor whose square wraps",
       "7767517\n2 2\nInput in 0 1 data\nPixelShuffle p 1 1 data out 0=65536\n", "",
       "PixelShuffle upscale_factor 65536 is too large (at most 46340)"},
      {"reorg stride whose square wraps", "7767517\n2 2\nInput in 0 1 data\nReorg r 1 1 data out 0=65536\n", "",
       "Reorg stride 65536 is too large (at most 46340)"},
      {"reorg channels past an int",
       "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d3 0=5 1=1 2=2\nReorg o 1 1 d3 out 0=46340\n", "",
       "Reorg output channel count 4294791200 does not fit a tensor extent"},
      {"padding width past an int",
       "7767517\n2 2\nInput in 0 1 data\nPadding p 1 1 data out 2=2147483647 3=2147483647\n", "",
       "Padding output extent 4294967304 does not fit a tensor extent"},
      {"padding channels past an int",
       "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d3 0=5 1=1 2=2\n"
       "Padding p 1 1 d3 out 7=2147483647 8=1\n",
       "", "Padding output extent 2147483650 does not fit a tensor extent"},
      {"memory data of 65536 x 65536", "7767517\n2 2\nInput in 0 1 data\nMemoryData md 0 1 out 0=65536 1=65536\n",
       std::string(16, '\0'), "ModelBin array of 65536 x 65536 elements does not fit"},
      {"memory data of negative extents", "7767517\n2 2\nInput in 0 1 data\nMemoryData md 0 1 out 0=-2 1=-3 2=1\n",
       std::string(24, '\0'), "ModelBin array of -2 x -3 x 1 elements does not fit"},
      {"memory data past the weight file", "7767517\n2 2\nInput in 0 1 data\nMemoryData md 0 1 out 0=268435456\n",
       std::string(8, '\0'), "ModelBin read weight_data failed 8 (1073741824 bytes asked for)"},
      // The parameter file is named, not the weight file that never loads.
      {"parameters that do not parse", "7767517\n2 2\nInput in 0 1 data\nNoop n 1 1 data out 0=zz\n", "",
       "/net.param\n"},
      {"a layer refusing its parameters", "7767517\n2 2\nInput in 0 1 data\nReorg r 1 1 data out 0=0\n", "",
       "/net.param\n"},
      {"bottom name of 300 bytes", long_bottom.c_str(), "",
       "bottom_name bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb... is longer than 255 bytes"},
      // Shape faults give the layer's reason, not a bare -100.
      {"reshape to another count", "7767517\n2 2\nInput in 0 1 data\nReshape r 1 1 data out 0=7\n", "",
       "does not hold the input's 10 elements"},
      {"pixel shuffle short of channels", "7767517\n2 2\nInput in 0 1 data\nPixelShuffle p 1 1 data out 0=2\n", "",
       "PixelShuffle upscale_factor 2 needs 4 channels, the input has 1"},
      {"reorg wider than the input", "7767517\n2 2\nInput in 0 1 data\nReorg r 1 1 data out 0=11\n", "",
       "Reorg stride 11 leaves no block of a 10 x 1 input"},
      {"shuffle group that does not divide",
       "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d3 0=5 1=1 2=2\nShuffleChannel s 1 1 d3 out 0=3\n", "",
       "ShuffleChannel group 3 does not divide 2 channels"},
  });
}

// A bottom named before any layer produces it (here the input itself, with
// no Input layer) is normal: loading and running say nothing.
TEST(VornRun, FirstNamedBottomsLoadSilently) {
  TempDir dir("vorn-run-quiet-");
  // One layer but two blobs: data has no producing layer, and its values come only from the data=
  // argument of the command line.
  write_file(dir.file("net.param"), "7767517\n1 2\nNoop n 1 1 data out\n");
  // The driver's command line has a place for a weight file even when the network needs no
  // weights, so an empty one is supplied.
  write_file(dir.file("net.bin"), "");
  // The input is made by numpy itself, so the file has a genuine header. Three float32 values are
  // enough, since only the silence of the run is tested.
  const ProcessResult made =
      runProcess({"/usr/bin/python3", "-c", "import numpy as np, sys; np.save(sys.argv[1], np.ones(3, np.float32))",
                  dir.file("in.npy")});
  // Without the input file the driver would fail for a reason that has nothing to do with the
  // network, so the test stops here.
  ASSERT_EQ(made.status, 0) << made.describe();
  // The argument order is parameter file, weight file, name=path inputs, a bare "--", then
  // name=path outputs. The run has its own process, so its standard error holds nothing from other
  // runs.
  const ProcessResult result = runProcess({tool(), dir.file("net.param"), dir.file("net.bin"),
                                           "data=" + dir.file("in.npy"), "--", "out=" + dir.file("out.npy")});
  EXPECT_EQ(result.status, 0) << result.describe();
  // This is the actual check: a warning about the blob without a producer would leave the status
  // at 0 and show up only here.
  EXPECT_EQ(result.err, "");
}

// A NumPy header that claims far more than its body: refused from the file's
// size before the values are allocated, so the tool stays small. Each case
// runs in a process of its own under Python, which reports that process's
// peak: this program's other children (the harness's vorn_run servers, which
// keep many runs' freed memory in the sanitizer's quarantine) do not count.
TEST(VornRun, NpyClaimingMoreThanItsBodyIsRefusedBeforeAllocating) {
  TempDir dir("vorn-run-npy-");
  // The network is well formed and small, so neither a load error nor the memory of the layers can
  // account for the result.
  write_file(dir.file("net.param"), "7767517\n2 2\nInput in 0 1 data\nNoop n 1 1 data out\n");
  write_file(dir.file("net.bin"), "");
  // The shape is the tuple text pasted into the header. The message is what the driver must say
  // about it, with the claimed byte count worked out.
  struct Case {
    const char* shape;
    const char* message;
  };
  // At 4 bytes per value, 16384 * 16384 claims 1,073,741,824 bytes and 2 * 1024^3 claims
  // 8,589,934,592. The second has 2^31 elements and 2^33 bytes, so a count held in 32 bits would
  // overflow and could not print this number.
  const Case cases[] = {
      {"(16384, 16384)", "data cut short: 64 of 1073741824 bytes"},
      {"(2, 1024, 1024, 1024)", "data cut short: 64 of 8589934592 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    // The header is a Python dict literal, as the NumPy format asks: little-endian float32 in C
    // order with the claimed shape.
    std::string header = std::string("{'descr': '<f4', 'fortran_order': False, 'shape': ") + c.shape + ", }";
    // Pads with spaces so that the header ends at byte 192, a multiple of the format's 64-byte
    // alignment. The 10 stands for the magic, version and length field in front, the 1 for the
    // closing line feed. The dict text must stay at or under 181 characters, or the unsigned
    // subtraction wraps to a huge count.
    header.append(192 - 10 - 1 - header.size(), ' ');
    header.push_back('\n');
    // The explicit length of 8 keeps the final NUL: six bytes of magic, then version 1 and 0.
    // Without it the string would end before the minor version.
    std::string file = std::string("\x93NUMPY\x01\x00", 8);
    // Low byte of the little-endian 16-bit header length. With the padding it is 192 - 10 = 182,
    // which fits one byte, so the high byte that follows is zero. A header longer than 255 bytes
    // would need a real high byte.
    file.push_back(static_cast<char>(header.size()));
    file.push_back('\0');
    // The body is 64 bytes, or 16 floats, which is the "64 of" in both messages.
    file += header + std::string(64, '\0');
    // Guards the hand-built layout: with an offset wrong, the driver might refuse the header and
    // never reach the size check.
    ASSERT_EQ(file.size(), 192u + 64u);
    write_file(dir.file("big.npy"), file);
    // Python starts the driver as its only child, so RUSAGE_CHILDREN gives the peak of that one
    // process. A negative returncode means death by a signal and is split into two numbers: exit 2
    // prints "2 0", signal 11 prints "-1 11". The driver inherits standard output and standard
    // error, so its message arrives in result.err.
    const ProcessResult result = runProcess({"/usr/bin/python3", "-c",
                                             "import resource, subprocess, sys\n"
                                             "r = subprocess.run(sys.argv[1:])\n"
                                             "print('%d %d %d' % (max(r.returncode, -1), max(-r.returncode, 0),\n"
                                             "      resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))\n",
                                             tool(), dir.file("net.param"), dir.file("net.bin"),
                                             "data=" + dir.file("big.npy"), "--", "out=" + dir.file("out.npy")});
    // This is Python's own status. The driver's comes from the line parsed below, so a driver
    // failure does not stop the test here.
    ASSERT_EQ(result.status, 0) << result.describe();
    // The starting values of -1 match none of the checks on status and signal, so an unparsed
    // number cannot pass for a good one.
    int status = -1, signal_number = -1;
    long peak_kib = -1;
    // All three numbers must be at the start of the output. Had the driver printed something of
    // its own on standard output first, the parse would fail and the message would show it.
    ASSERT_EQ(std::sscanf(result.out.c_str(), "%d %d %ld", &status, &signal_number, &peak_kib), 3) << result.describe();
    EXPECT_EQ(status, 2) << result.describe();
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // A signal would mean that the driver was killed or crashed on the claimed size instead of
    // refusing it.
    EXPECT_EQ(signal_number, 0);
    // ru_maxrss is in KiB on Linux, so the limit is 100 MiB. The smaller claim is 1 GiB, so a
    // reader that filled a buffer of the claimed size before checking would go well past it.
    EXPECT_LT(peak_kib, 100 * 1024) << "peak resident size in KiB";
  }
}

TEST(VornRun, BadArgumentsExitWithTwo) {
  TempDir dir("vorn-run-args-");
  // Network and weight file are valid, so a failure below comes from the command line or the input
  // file it names. The well-formed runs at the end confirm that.
  write_file(dir.file("net.param"), "7767517\n2 2\nInput in 0 1 data\nNoop n 1 1 data out\n");
  write_file(dir.file("net.bin"), "");
  // Each bad array is wrong in one respect: value type, number of dimensions, memory order or not
  // being a NumPy file. The Fortran-order array needs two dimensions larger than 1, because numpy
  // treats a one-dimensional array as being in both orders and would save it as plain C order.
  const ProcessResult made = runProcess(
      {"/usr/bin/python3", "-c",
       "import numpy as np, sys\n"
       "d = sys.argv[1]\n"
       "np.save(d + '/ok.npy', np.ones((2, 3), np.float32))\n"
       "np.save(d + '/f64.npy', np.ones(4, np.float64))\n"
       "np.save(d + '/i32.npy', np.ones(4, np.int32))\n"
       "np.save(d + '/five.npy', np.ones((1, 1, 1, 1, 2), np.float32))\n"
       "np.save(d + '/scalar.npy', np.float32(1))\n"
       "np.save(d + '/fortran.npy', np.asfortranarray(np.ones((2, 3), np.float32)))\n"
       "open(d + '/junk.npy', 'wb').write(b'not numpy')\n",
       dir.path()});
  // If numpy could not write these files, the input cases would all fail as missing files and
  // prove nothing about the faults they are meant to show.
  ASSERT_EQ(made.status, 0) << made.describe();
  // Unlike param and bin, out is a whole name=path argument, not a path.
  const std::string param = dir.file("net.param"), bin = dir.file("net.bin"), out = "out=" + dir.file("o.npy");
  const std::string ok = "data=" + dir.file("ok.npy");
  // Three groups: command lines that stop too early, from nothing at all up to a "--" with no
  // output after it; options with an unknown name, a bad value or no value; and inputs that lack a
  // path or name a file that is absent or unsupported. In the last two groups the rest of the line
  // is complete, so only the named fault can cause the exit.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {param},
      {param, bin, ok},
      {param, bin, ok, "--"},
      {"--level=sse4", param, bin, ok, "--", out},
      {"--threads=0", param, bin, ok, "--", out},
      {"--threads=x", param, bin, ok, "--", out},
      {"--verbose", param, bin, ok, "--", out},
      {"--packing=maybe", param, bin, ok, "--", out},
      {"--packing", param, bin, ok, "--", out},
      {"--fp16-weights=1", param, bin, ok, "--", out},
      {param, bin, "data", "--", out},
      {param, bin, "data=" + dir.file("missing.npy"), "--", out},
      {param, bin, "data=" + dir.file("f64.npy"), "--", out},
      {param, bin, "data=" + dir.file("i32.npy"), "--", out},
      {param, bin, "data=" + dir.file("five.npy"), "--", out},
      {param, bin, "data=" + dir.file("scalar.npy"), "--", out},
      {param, bin, "data=" + dir.file("fortran.npy"), "--", out},
      {param, bin, "data=" + dir.file("junk.npy"), "--", out},
  };
  // The harness serves most runs from one process: each command line must
  // get there the status and messages of its own process.
  VornRunServer server(tool());
  // One server object serves the whole loop, so anything a refused command line left behind in the
  // process could disturb the next case and would show as a difference.
  for (const std::vector<std::string>& args : cases) {
    // runProcess needs the program as the first element. The server takes only the arguments,
    // because it was given the program when constructed.
    std::vector<std::string> argv = {tool()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The cases have no names, so the joined arguments identify a failing one. For the first case,
    // which has none, the trace is blank.
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    // The separate process runs first and sets the reference that the served run is compared with.
    const ProcessResult result = runProcess(argv);
    EXPECT_EQ(result.status, 2) << result.describe();
    // Only some message is required here; its exact wording matters just in the comparison with
    // the server.
    EXPECT_NE(result.err, "");
    // The first pass starts the server with a request of zero arguments. If the server dies in a
    // run, the result has status -1 and extra text in err, so both comparisons below fail and the
    // next case gets a fresh server.
    const ProcessResult served = server.run(args);
    EXPECT_EQ(served.status, result.status) << served.describe();
    EXPECT_EQ(served.err, result.err);
  }
  // The same arguments, well formed, succeed.
  const ProcessResult good = runProcess({tool(), param, bin, ok, "--", out});
  EXPECT_EQ(good.status, 0) << good.describe();
  // "off" and "on" are the accepted counterparts of the values refused above (--packing=maybe,
  // --fp16-weights=1), which shows that those cases failed for the value and not for the option
  // name.
  const ProcessResult switched = runProcess({tool(), "--packing=off", "--fp16-weights=on", param, bin, ok, "--", out});
  EXPECT_EQ(switched.status, 0) << switched.describe();
  // The server has refused every case of the loop by now, and it must still carry out a valid
  // command line. When the test ends, the destructor also requires it to exit with status 0.
  const ProcessResult served = server.run({"--packing=off", "--fp16-weights=on", param, bin, ok, "--", out});
  EXPECT_EQ(served.status, 0) << served.describe();
  EXPECT_EQ(served.err, "");
}

// The quantization layers refuse what their weights or loops cannot serve,
// before they make an output: per-index weights shorter than the unpacked
// outer extent (the input has 10), activation arguments fewer than the code
// needs, a 4-D input, and scalars that are not 4 bytes wide (the int8 output
// of a Quantize layer).
TEST(VornRun, QuantizationFaultsFailWithTheirMessage) {
  // The lengths cover every array the layer reads, including those whose count is left out.
  // Requantize reads one input scale, one output scale and no bias unless told otherwise, so 0=4
  // needs 4 + 1 = 5 floats, 1=9 needs 1 + 9 = 10 and 2=3 needs 1 + 1 + 3 = 5.
  auto floats = [](size_t n) { return std::string(n * 4, '\0'); };
  // Activation arguments are array id 4, hence the key -23304: "1,0.5" is one argument of 0.5
  // where code 3 needs two. In the int8 cases a Quantize layer comes first and takes one float
  // from the same weight file, so Requantize needs floats(3) and Dequantize floats(2) in all. When
  // adding a layer to a network, add its weights in layer order as well.
  expect_each_run_fails({
      {"quantize scales short", "7767517\n2 2\nInput in 0 1 data\nQuantize q 1 1 data out 0=4\n", floats(4),
       "Quantize has 4 scales for an extent of 10"},
      {"requantize input scales short", "7767517\n2 2\nInput in 0 1 data\nRequantize r 1 1 data out 0=4\n", floats(5),
       "Requantize has 4 input scales for an extent of 10"},
      {"requantize output scales short", "7767517\n2 2\nInput in 0 1 data\nRequantize r 1 1 data out 1=9\n", floats(10),
       "Requantize has 9 output scales for an extent of 10"},
      {"requantize biases short", "7767517\n2 2\nInput in 0 1 data\nRequantize r 1 1 data out 2=3\n", floats(5),
       "Requantize has 3 bias values for an extent of 10"},
      {"dequantize scales short", "7767517\n2 2\nInput in 0 1 data\nDequantize d 1 1 data out 0=2\n", floats(2),
       "Dequantize has 2 scales for an extent of 10"},
      {"dequantize biases short", "7767517\n2 2\nInput in 0 1 data\nDequantize d 1 1 data out 0=1 1=7\n", floats(8),
       "Dequantize has 7 bias values for an extent of 10"},
      {"leaky relu without its slope", "7767517\n2 2\nInput in 0 1 data\nRequantize r 1 1 data out 3=2\n", floats(2),
       "Requantize activation 2 takes 1 arguments, not 0"},
      {"clip with one bound", "7767517\n2 2\nInput in 0 1 data\nRequantize r 1 1 data out 3=3 -23304=1,0.5\n",
       floats(2), "Requantize activation 3 takes 2 arguments, not 1"},
      {"hard swish with one argument", "7767517\n2 2\nInput in 0 1 data\nRequantize r 1 1 data out 3=6 -23304=1,0.25\n",
       floats(2), "Requantize activation 6 takes 2 arguments, not 1"},
      {"requantize of a 4-d blob",
       "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d4 0=1 1=1 11=2 2=5\nRequantize q 1 1 d4 out\n", floats(2),
       "Requantize takes 1- to 3-dimensional blobs, not 4-dimensional ones"},
      {"quantize of a 4-d blob",
       "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d4 0=1 1=1 11=2 2=5\nQuantize q 1 1 d4 out\n", floats(1),
       "Quantize takes 1- to 3-dimensional blobs, not 4-dimensional ones"},
      {"dequantize of a 4-d blob",
       "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d4 0=1 1=1 11=2 2=5\nDequantize q 1 1 d4 out\n", floats(1),
       "Dequantize takes 1- to 3-dimensional blobs, not 4-dimensional ones"},
      {"requantize of int8", "7767517\n3 3\nInput in 0 1 data\nQuantize q 1 1 data i8 0=1\nRequantize r 1 1 i8 out\n",
       floats(3), "Requantize takes int32 values, not 1-byte scalars"},
      {"dequantize of int8", "7767517\n3 3\nInput in 0 1 data\nQuantize q 1 1 data i8 0=1\nDequantize d 1 1 i8 out\n",
       floats(2), "Dequantize takes int32 values, not 1-byte scalars"},
      {"quantize of float16", "7767517\n3 3\nInput in 0 1 data\nCast c 1 1 data h 0=1 1=2\nQuantize q 1 1 h out\n",
       floats(1), "Quantize takes float32 values, not 2-byte scalars"},
  });
}

}  // namespace
