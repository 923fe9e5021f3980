// The model file against the test writer (testing/drav_model.py), which is
// written from the format alone: what the writer describes is what the
// reader keeps, the reader's edge cases, and every message a file can bring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nn/framework/runtime/InputStream.h"
#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/ModelLimits.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/testing/MemoryInputStream.h"
#include "nn/framework/runtime/testing/ModelPrinter.h"
#include "nn/framework/runtime/tests/ModelTestSupport.h"

namespace drav {
namespace {

using test::Field;
using test::fieldOf;
using test::linesOf;
using test::patchField;

class ModelFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sModels = new test::WrittenModels({"roundtrip", "1", "2", "3", "4"});
    const auto base = test::runReferenceScript("model_cases.py", {"base", sModels->dir()});
    ASSERT_EQ(base.status, 0) << base.describe();
  }
  static void TearDownTestSuite() {
    delete sModels;
    sModels = nullptr;
  }
  void SetUp() override {
    ResetOperatorDefinitions();
    test::registerBytesCustomOperator();
  }

  static test::WrittenModels* sModels;
};

test::WrittenModels* ModelFileTest::sModels = nullptr;

// Models with every kind's record (random values of every encoding),
// quantized operands, read-only data of several kinds, a custom operator
// with its own bytes, and tuning tables with repeated keys and names and
// absent children: the loaded model reads back as the writer described it.
TEST_F(ModelFileTest, LoadedModelReadsAsTheWriterDescribesIt) {
  for (const char* name : {"roundtrip_1", "roundtrip_2", "roundtrip_3", "roundtrip_4", "base", "custom", "records",
                           "trailing", "empty", "in_layouts_1_of_3"}) {
    SCOPED_TRACE(name);
    DnnModel model;
    const test::LoadResult result = test::loadBytes(sModels->dir(), sModels->bytes(name), model);
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.errors.empty()) << result.errors.front();
    EXPECT_EQ(linesOf(testing::DescribeModel(model)), linesOf(sModels->text(name)));
  }
}

// An empty text is four zero bytes; a model without tuning data ends with
// four empty tables; trailing bytes are not read.
TEST_F(ModelFileTest, EmptyFieldsAndTrailingBytes) {
  const std::string empty = sModels->bytes("empty");
  EXPECT_EQ(empty.substr(8, 4), std::string(4, '\0'));
  EXPECT_EQ(empty.substr(empty.size() - 16), std::string(16, '\0'));
  const std::string trailing = sModels->bytes("trailing");
  EXPECT_EQ(trailing.size(), sModels->bytes("base").size() + 12);
  testing::MemoryInputStream stream(trailing);
  DnnModel model;
  ASSERT_TRUE(DnnModel::LoadBin(stream, model));
  EXPECT_EQ(stream.Position(), trailing.size() - 12);
}

// Where the reader stops, and what it says, for the format's edge cases.
TEST_F(ModelFileTest, ReaderEdgeCases) {
  const std::vector<Field> fields = sModels->fields("base");
  const auto offsetOf = [&](const char* label) { return fieldOf(fields, label).offset; };
  struct Case {
    const char* what;
    const char* model;
    std::vector<std::pair<const char*, int64_t>> patches;
    size_t position;  // where the read stopped; 0: not checked
    std::vector<std::string> errors;
  };
  const std::string version = "Illegal parameter: Incorrect model format version";
  const std::string layoutKind = "Illegal parameter: layoutKind MUST in [0, TensorLayoutKindCount)";
  const std::string kind = "Illegal parameter: kind MUST in [0, OperatorKindCount)";
  const Case cases[] = {
      {"version 25", "base", {{"version", 25}}, 8, {version}},
      {"version 27", "base", {{"version", 27}}, 8, {version}},
      {"a DimArray of 9 with its 36 bytes", "nine_dims", {}, 0, {}},
      // Checked once its three words are in, before the rest of the record.
      {"layout word 20",
       "base",
       {{"operators[0].inLayouts[0].layoutKind", 20}},
       offsetOf("operators[0].inLayouts[0].dataKind") + 4,
       {layoutKind}},
      {"kind 62 reads no record",
       "base",
       {{"operators[1].kind", 62}},
       offsetOf("operators[1].shapeCalcMode") + 4,
       {kind}},
      {"kind -1 reads no record",
       "base",
       {{"operators[0].kind", -1}},
       offsetOf("operators[0].shapeCalcMode") + 4,
       {kind}},
      {"read-only operands first", "ro_first", {}, 0, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::string bytes = sModels->bytes(k.model);
    const std::vector<Field> modelFields = sModels->fields(k.model);
    for (const auto& [label, value] : k.patches) patchField(bytes, modelFields, label, value);
    testing::MemoryInputStream stream(bytes);
    testing::ScopedLogCapture capture;
    DnnModel model;
    EXPECT_FALSE(DnnModel::LoadBin(stream, model));
    if (k.position != 0) {
      EXPECT_EQ(stream.Position(), k.position);
    }
    if (std::string(k.model) != "ro_first") {
      EXPECT_EQ(capture.texts(logging::LogLevel::Error), k.errors);
    }
  }
}

// Record sizes as the reader consumes them: Reshape 2 + 2 + 4 + 4n, Slice
// 4 bytes and four DimArrays, Pad 4 + 1 + 1 + (4 + 8a) + (4 + 8b) + 4 + 4 + 8,
// and nothing for the seven kinds without a record (the next operator's
// name follows shapeCalcMode).
TEST_F(ModelFileTest, RecordSizes) {
  const std::string bytes = sModels->bytes("records");
  const std::vector<Field> fields = sModels->fields("records");
  const size_t expected[] = {2 + 2 + 4 + 4 * 2,
                             4 + (4 + 4) + (4 + 4) + 4 + (4 + 8),
                             4 + 1 + 1 + (4 + 8 * 3) + (4 + 8 * 1) + 4 + 4 + 8,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0};
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE("operator " + std::to_string(i));
    const std::string op = "operators[" + std::to_string(i) + "]";
    const size_t start = fieldOf(fields, op + ".name.count").offset;
    const size_t recordStart = fieldOf(fields, op + ".shapeCalcMode").offset + 4;
    testing::MemoryInputStream stream(bytes.substr(start));
    DnnOperator loaded;
    ASSERT_TRUE(DnnOperator::LoadBin(loaded, stream));
    EXPECT_EQ(start + stream.Position() - recordStart, expected[i]) << GetOperatorKindName(loaded.kind);
    const std::string next =
        i + 1 < std::size(expected) ? "operators[" + std::to_string(i + 1) + "].name.count" : "inputs.count";
    EXPECT_EQ(start + stream.Position(), fieldOf(fields, next).offset);
  }
}

// Each message a file can bring, by one field patched through the writer's
// field map (or a variant the writer made): the load fails with exactly
// that ERROR line.
TEST_F(ModelFileTest, EachMessageAFileCanBring) {
  struct Case {
    const char* model;
    std::vector<std::pair<const char*, int64_t>> patches;
    std::vector<std::string> errors;
  };
  const auto one = [](const char* text) { return std::vector<std::string>{std::string("Illegal parameter: ") + text}; };
  const Case cases[] = {
      // Header.
      {"base", {{"magic", 0x56415243}}, one("Incorrect model file header")},
      {"base", {{"version", 0}}, one("Incorrect model format version")},
      // Layouts: of an operator, its hash and of the model.
      {"base", {{"operators[0].inLayouts[0].layoutKind", 20}}, one("layoutKind MUST in [0, TensorLayoutKindCount)")},
      {"base", {{"operators[0].outLayouts[0].deviceKind", 9}}, one("deviceKind MUST in [0, DeviceKindCount)")},
      {"base", {{"operators[0].physcLayoutsHash.dataKind", 13}}, one("dataKind MUST in [0, StorageDataKindCount)")},
      {"base",
       {{"operators[0].physcLayoutsHash.layoutKind", -1}},
       one("layoutKind MUST in [0, TensorLayoutKindCount)")},
      {"base", {{"inLayouts[0].deviceKind", 0x80000000}}, one("deviceKind MUST in [0, DeviceKindCount)")},
      // Tensor and quantization parameters.
      {"base", {{"readWriteOperands[1].tensorParams.bitDepth", 9}}, one("Quantize bitDepth MUST in [0, 8]")},
      {"base",
       {{"readWriteOperands[1].tensorParams.axis", 8}},
       one("Quantize axis MUST in [-MaxTensorDim, MaxTensorDim)")},
      {"base",
       {{"readWriteOperands[1].tensorParams.axis", -9}},
       one("Quantize axis MUST in [-MaxTensorDim, MaxTensorDim)")},
      {"base", {{"readWriteOperands[1].tensorParams.numScaleAndZeroPoints", 4}}, one("Quantize scales bad size")},
      {"base", {{"readWriteOperands[1].tensorParams.numScaleAndZeroPoints", 3}}, one("Quantize zeroPoints bad size")},
      {"base", {{"readWriteOperands[1].tensorParams.numScaleAndZeroPoints", -1}}, {}},
      {"base", {{"readWriteOperands[0].tensorParams.dataKind", 13}}, one("dataKind MUST in [0, StorageDataKindCount)")},
      {"base", {{"readOnlyOperands[1].tensorParams.bitDepth", 0xFFFFFFFF}}, one("Quantize bitDepth MUST in [0, 8]")},
      // The operator's common check.
      {"base", {{"operators[2].kind", 62}}, one("kind MUST in [0, OperatorKindCount)")},
      {"base", {{"operators[0].shapeCalcMode", 3}}, one("shapeCalcMode MUST in [0, ShapeCalculationModeCount)")},
      {"op_without_outputs", {}, one("Number of operator outputs should >= 1")},
      // The filter checks: kernels, paddings, strides, dilations, the first failing group.
      {"base", {{"operators[0].params.filter2DParams.kernelW", 0}}, one("Kernel size should >= 1")},
      {"base", {{"operators[0].params.filter2DParams.padLeft", -1}}, one("Padding should >= 0")},
      {"base", {{"operators[0].params.filter2DParams.strideH", 0}}, one("Stride should >= 1")},
      {"base", {{"operators[0].params.filter2DParams.dilationW", -5}}, one("Dilation should >= 1")},
      {"base",
       {{"operators[0].params.filter2DParams.dilationH", 0}, {"operators[0].params.filter2DParams.padBottom", -1}},
       one("Padding should >= 0")},
      // The custom operator.
      {"custom", {{"operators[0].params.customOpTypeID", 4242}}, {"Failed to create custom operator typeID: 4242"}},
      {"custom", {{"operators[0].params.customOpTypeID", -1}}, one("customOpTypeID should be >= 0")},
      {"custom", {{"operators[0].params.customOpTypeID", 7778}}, {"LoadBin() failed for customOp typeID: 7778"}},
      {"custom", {{"operators[0].params.customOpTypeID", 7779}}, {}},
      // Empty lists, layout counts and indices of the limit check.
      {"no_operators", {}, one("Number of operators should >= 1")},
      {"no_inputs", {}, one("Number of model inputs should >= 1")},
      {"no_outputs", {}, one("Number of model outputs should >= 1")},
      {"no_rw", {}, one("Number of model read-write operands should >= 1")},
      {"in_layouts_2_of_3", {}, one("Number of model input PhyscLayouts MUST BE 0 or 1 or #inputs")},
      {"out_layouts_2_of_3", {}, one("Number of model output PhyscLayouts MUST BE 0 or 1 or #outputs")},
      {"base", {{"inputs[0]", 4}}, one("Model input index out of range")},
      {"base", {{"outputs[0]", -1}}, one("Model output index out of range")},
      {"base", {{"operators[0].weights[1]", 2}}, one("Weight index out of range")},
      {"base", {{"operators[1].inputs[0]", 4}}, one("Input index out of range")},
      {"base", {{"operators[2].outputs[0]", -2}}, one("Output index out of range")},
      // A weight index of operator 2 is reported before an input index of a later operator.
      {"base", {{"operators[2].inputs[0]", 7}, {"operators[0].weights[0]", 9}}, one("Weight index out of range")},
      // Counts beyond the bytes left.
      {"base", {{"metaData.count", 1000}}, one("metaData count exceeds the file")},
      {"base", {{"operators.count", 40}}, one("operators count exceeds the file")},
      {"base", {{"operators[1].params.padsB.count", 200}}, one("padsB count exceeds the file")},
      {"base", {{"readOnlyOperands[0].data.count", 100000}}, one("data count exceeds the file")},
  };
  // 7778's reader fails; 7779's factory gives nothing.
  testing::BytesCustomOperator::Settings failing;
  failing.typeId = 7778;
  failing.failLoad = true;
  testing::BytesCustomOperator::Register(failing);
  GetCustomOperatorRegistry()[7779] = []() -> IDnnCustomOperator* { return nullptr; };
  for (const Case& k : cases) {
    std::string what = k.model;
    for (const auto& [label, value] : k.patches) what += std::string(" ") + label + "=" + std::to_string(value);
    SCOPED_TRACE(what);
    std::string bytes = sModels->bytes(k.model);
    const std::vector<Field> fields = sModels->fields(k.model);
    for (const auto& [label, value] : k.patches) patchField(bytes, fields, label, value);
    DnnModel model;
    const test::LoadResult result = test::loadBytes(sModels->dir(), bytes, model);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errors, k.errors);
  }
  GetCustomOperatorRegistry().erase(7778);
  GetCustomOperatorRegistry().erase(7779);
}

// Lists that could hold more entries than an index reaches: the checks on
// stubbed sizes, since no test can fill 2^31 entries.
template <class T>
struct StubList {
  size_t reported = 0;
  std::vector<T> items;
  size_t size() const { return reported; }
  auto begin() const { return items.begin(); }
  auto end() const { return items.end(); }
};

struct StubOperator {
  int32_t kind = 0;
  uint32_t shapeCalcMode = 0;
  StubList<int32_t> weights{0, {}};
  StubList<int32_t> inputs{1, {0}};
  StubList<int32_t> outputs{1, {1}};
};

struct StubModel {
  StubList<StubOperator> operators{1, {StubOperator()}};
  StubList<int32_t> inputs{1, {0}};
  StubList<int32_t> outputs{1, {1}};
  StubList<DnnPhyscLayout> inLayouts{0, {}};
  StubList<DnnPhyscLayout> outLayouts{0, {}};
  StubList<int> readOnlyOperands{0, {}};
  StubList<int> readWriteOperands{2, {}};
};

TEST(ModelLimitsTest, TooManyEntries) {
  constexpr size_t kTooMany = size_t{1} << 31;
  constexpr size_t kMost = kTooMany - 1;
  struct Case {
    const char* what;
    void (*stub)(StubModel&, size_t);
    const char* message;
  };
  const Case models[] = {
      {"operators", [](StubModel& m, size_t n) { m.operators.reported = n; }, "Model has too many operators"},
      {"inputs", [](StubModel& m, size_t n) { m.inputs.reported = n; }, "Model has too many inputs"},
      {"outputs", [](StubModel& m, size_t n) { m.outputs.reported = n; }, "Model has too many outputs"},
      {"read-only operands", [](StubModel& m, size_t n) { m.readOnlyOperands.reported = n; },
       "Model has too many read-only operands"},
      {"read-write operands", [](StubModel& m, size_t n) { m.readWriteOperands.reported = n; },
       "Model has too many read-write operands"},
  };
  for (const Case& k : models) {
    SCOPED_TRACE(k.what);
    testing::ScopedLogCapture capture;
    StubModel model;
    k.stub(model, kMost);
    EXPECT_TRUE(limits::CheckLimitsOf(model)) << "2^31 - 1 entries still fit";
    k.stub(model, kTooMany);
    EXPECT_FALSE(limits::CheckLimitsOf(model));
    EXPECT_EQ(capture.texts(logging::LogLevel::Error),
              std::vector<std::string>{std::string("Illegal parameter: ") + k.message});
  }
  struct OpCase {
    const char* what;
    void (*stub)(StubOperator&, size_t);
    const char* message;
  };
  const OpCase ops[] = {
      {"weights", [](StubOperator& o, size_t n) { o.weights.reported = n; }, "Operator has too many weights"},
      {"inputs", [](StubOperator& o, size_t n) { o.inputs.reported = n; }, "Operator has too many inputs"},
      {"outputs", [](StubOperator& o, size_t n) { o.outputs.reported = n; }, "Operator has too many outputs"},
  };
  for (const OpCase& k : ops) {
    SCOPED_TRACE(k.what);
    testing::ScopedLogCapture capture;
    StubOperator op;
    k.stub(op, kMost);
    EXPECT_TRUE(limits::CheckCommonOf(op));
    k.stub(op, kTooMany);
    EXPECT_FALSE(limits::CheckCommonOf(op));
    EXPECT_EQ(capture.texts(logging::LogLevel::Error),
              std::vector<std::string>{std::string("Illegal parameter: ") + k.message});
  }
}

}  // namespace
}  // namespace drav
