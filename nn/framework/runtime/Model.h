// The model in memory: its operators in stored order, its read-write and
// read-only operands, the graph inputs and outputs with their layouts, the
// GPU tuning tables and the total cost. Every graph reference is an index:
// operators name operands by position in the operand lists, operands name
// operators by position in the operator list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nn/framework/runtime/DataKind.h"
#include "nn/framework/runtime/Device.h"
#include "nn/framework/runtime/ModelVisitor.h"
#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/Operator.h"
#include "nn/framework/runtime/PhyscLayout.h"
#include "nn/framework/runtime/TuningTable.h"

namespace drav {

class IFnIsSupportOperator;
class SequentialInputStream;

// Counts and indices of the model: a collection whose size does not fit a
// non-negative IndexType has too many entries.
using IndexType = int32_t;

struct DnnModel {
  // "DRAV" read as one little-endian word.
  static constexpr uint32_t Magic = 0x56415244;
  static constexpr uint32_t Version = 26;

  uint32_t magic = Magic;
  uint32_t version = Version;
  std::string metaData;
  std::vector<DnnOperator> operators;
  std::vector<int32_t> inputs;   // read-write operand indices
  std::vector<int32_t> outputs;  // read-write operand indices
  std::vector<DnnPhyscLayout> inLayouts;
  std::vector<DnnPhyscLayout> outLayouts;
  std::vector<DnnROOperand> readOnlyOperands;
  std::vector<DnnRWOperand> readWriteOperands;
  DnnTuningTable tuningTablesForCuda;
  DnnTuningTable tuningTablesForOcl;
  DnnTuningTable tuningTablesForRci;
  DnnTuningTable tuningTablesForMtl;
  DnnOpCounters opCounters;

  // Reads the model file at `path` (null: false; a pipe or a device, whose
  // size is not known, is refused) and, with `validate`, validates it
  // without rebuilding the graph inputs and outputs. On
  // failure the model is partly filled and meant to be discarded; the
  // reasons are ERROR lines, a short read has none.
  bool Load(const char* path, bool validate);
  // Reads a model file from an open stream: header (checked at once), the
  // fields in file order, then the limits. Never lets a failed allocation out.
  static bool LoadBin(SequentialInputStream& stream, DnnModel& model);

  // Back to a fresh header with no text, operators or operands (layouts,
  // tuning tables and counters stay).
  void Clear();
  // Copies every field; read-only data blocks and custom operators are shared.
  void Assign(const DnnModel& other);

  // Links producers and consumers (rebuilding the graph inputs and outputs
  // with `link`), then the limits, header, operators and operand parameters;
  // a failure after the link adds "Invalid model".
  bool Validate(bool link);
  // Each operator's common check, layouts, hash and record check.
  bool CheckOperators() const;
  // The model's layouts, then each read-write and each read-only operand's
  // tensor and quantization parameters.
  bool CheckOperandParams() const;

  bool IsComplete() const;
  bool IsOperatorIndexValid(int32_t index) const;
  bool IsROOperandIndexValid(int32_t index) const;
  bool IsRWOperandIndexValid(int32_t index) const;
  // The new operand's index; -1 when the list is full.
  int32_t AddReadOnlyOperand(const DnnROOperand& operand);
  // The producer of a read-write operand, -1 for none, -2 for a bad request
  // (or, with an ERROR line, a stored producer outside the operator list).
  int32_t GetProducingOperator(int32_t operandIndex) const;

  // The operators in stored order when that order already respects the
  // data flow (and `force` is off), else the depth-first walk from the
  // outputs, which leaves out operators no output needs.
  bool FillExecutionOrder(std::vector<int32_t>& order, bool force) const;
  // Whether every operator reads only graph inputs and operands written by
  // earlier operators, writes each operand once, and the outputs get
  // written. Indices outside the operand list are failed checks.
  bool CheckDataflowOrder() const;
  // Each operator an output depends on, producers before consumers; an
  // operator is visited once. False for a cycle.
  bool VisitInDependencyOrder(DnnModelVisitor& visitor) const;
  // The operators of `order` (every one in stored order when it is empty).
  bool VisitOperators(DnnModelVisitor& visitor, const std::vector<int32_t>& order) const;

  // Each operator's data-kind rule over `order`, "fp*" becoming `floatKind`.
  bool CalculateDataKinds(const std::vector<int32_t>& order, StorageDataKind floatKind);
  // Each read-write operand's layout: the graph inputs' from the model's
  // inLayouts, the others from their producer's outLayouts.
  bool DeducePhyscLayouts(const std::vector<int32_t>& order);
  // Each operator's output shapes over `order`, with its cost when
  // `withCounters`; `device` answers which operators it can run.
  bool CalculateShapes(const std::vector<int32_t>& order, const IFnIsSupportOperator& device, bool withCounters);
  // Frees the data of every read-only operand that no operator still reads.
  void ReleaseUnusedROData();
  // The OpenCL tuning entry of a GPU (smallest key at or above its
  // architecture-and-major key, of the same architecture); an empty table
  // for another device or when none matches.
  bool LoadTuningTable(DnnNamedTuningTable& table, DeviceKind deviceKind, const DnnGpuArch& gpu) const;
};

// The magic, then the version; each failure writes its ERROR line.
bool CheckHeader(const DnnModel& model);
// Sizes of the lists, the graph input and output indices, the layout
// counts, then each operator's operand indices; the first failure writes
// its ERROR line.
bool CheckLimits(const DnnModel& model);

}  // namespace drav
