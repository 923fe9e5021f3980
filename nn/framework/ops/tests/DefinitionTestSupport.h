// Hand-built operators for the definition tests: operands, the rules run
// through the visitors, and the lines they write.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nn/framework/ops/OperatorDefinitions.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/Operator.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/ShapeCalculator.h"
#include "nn/framework/runtime/testing/LogCapture.h"

namespace drav::test {

// Gives each test a fresh set of operator definitions. They must be registered before a helper
// below validates or visits an operator, and the reset afterwards keeps one test's registrations
// from reaching the next.
class DefinitionTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterBuiltInOperatorDefinitions(); }
  void TearDown() override { ResetOperatorDefinitions(); }
};

// Checks a record, returning the ERROR lines it wrote ("" when valid).
inline std::string validate(OperatorKind kind, const DnnOperatorParams& params) {
  // The capture has to exist before the check runs, or the lines would be written before anything
  // collects them.
  drav::testing::ScopedLogCapture capture;
  const bool ok = IsOperatorParamsValid(static_cast<int32_t>(kind), params);
  const auto errors = capture.texts(logging::LogLevel::Error);
  // Odd outcomes get texts that match no expected message, so the caller's comparison fails: an
  // accepted record that still logged an error, or a refused one with no line ("lines: 0") or
  // several.
  if (ok) return errors.empty() ? "" : "valid with a line";
  return errors.size() == 1 ? errors[0] : "lines: " + std::to_string(errors.size());
}

inline DnnRWOperand operand(const TensorShape& shape, StorageDataKind kind = StorageDataKind::Fp32) {
  DnnRWOperand rw;
  rw.tensorParams.dataKind = kind;
  rw.tensorParams.logicShape = shape;
  return rw;
}

// The outcome of one rule with the lines it logged. Only runShapes fills warnings; after
// runDataKinds the list is empty whatever was logged.
struct RuleResult {
  bool ok = false;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};

// The results land in rw and counters, which the caller reads afterwards, so an operand list used
// for a second run still holds what the first one wrote.
inline RuleResult runShapes(const DnnOperator& op, std::vector<DnnRWOperand>& rw, const std::vector<DnnROOperand>& ro,
                            DnnOpCounters& counters) {
  drav::testing::ScopedLogCapture capture;
  DnnShapeCalculator calculator(rw, &ro, counters, true);
  RuleResult result;
  result.ok = op.Accept(calculator);
  result.errors = capture.texts(logging::LogLevel::Error);
  result.warnings = capture.texts(logging::LogLevel::Warning);
  return result;
}

inline RuleResult runDataKinds(const DnnOperator& op, std::vector<DnnRWOperand>& rw,
                               const std::vector<DnnROOperand>& ro) {
  drav::testing::ScopedLogCapture capture;
  DnnDataKindCalculator calculator(rw, ro);
  RuleResult result;
  result.ok = op.Accept(calculator);
  result.errors = capture.texts(logging::LogLevel::Error);
  return result;
}

inline std::pair<std::string, std::string> describe(const DnnOperator& op) {
  DnnOpInfoFormatter formatter;
  // EXPECT is used because ASSERT needs a function that returns void; the texts are returned even
  // after a failure.
  EXPECT_TRUE(op.Accept(formatter));
  return {formatter.Title(), formatter.Description()};
}

}  // namespace drav::test
