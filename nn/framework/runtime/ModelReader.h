// The field readers of the model file: each reads its field from the stream
// into its destination and returns false on a short read or a failed check.
// A count that the bytes left in the stream cannot hold (records taken at
// their smallest size) is refused before anything is sized by it, with the
// ERROR line "Illegal parameter: <label> count exceeds the file".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nn/framework/runtime/Memory.h"
#include "nn/framework/runtime/OperatorParams.h"
#include "nn/framework/runtime/PhyscLayout.h"
#include "nn/framework/runtime/TensorParams.h"
#include "nn/framework/runtime/TuningTable.h"

namespace drav {

class SequentialInputStream;
struct DnnModel;
struct DnnOperator;
struct DnnRWOperand;
struct DnnROOperand;

// Smallest sizes of the file's records, by which counts are held against the
// bytes left.
namespace record_size {
inline constexpr uint64_t Layout = 12;
inline constexpr uint64_t TensorParams = 6 * 4 + 4 + 4 + 4;  // six words, two blobs, a DimArray
inline constexpr uint64_t RWOperand = 4 + TensorParams;
inline constexpr uint64_t ROOperand = 4 + TensorParams + 4;
// Name, kind, three index lists, two layout lists, hash, shapeCalcMode.
inline constexpr uint64_t Operator = 4 + 4 + 3 * 4 + 2 * 4 + Layout + 4;
inline constexpr uint64_t TuningTree = 4 + 4;
inline constexpr uint64_t TuningKey = 8 + 4;
inline constexpr uint64_t TuningName = 4 + TuningTree;
}  // namespace record_size

// Tuning trees nested deeper than this are refused.
inline constexpr int32_t MaxTuningTreeDepth = 64;

class ModelReader {
 public:
  explicit ModelReader(SequentialInputStream& stream) : mStream(stream) {}

  // One read of exactly `count` bytes.
  bool ReadBytes(void* buffer, size_t count);
  bool ReadU8(uint8_t& value);
  bool ReadU16(uint16_t& value);
  bool ReadU32(uint32_t& value);
  bool ReadS32(int32_t& value);
  bool ReadF32(float& value);
  bool ReadS64(int64_t& value);
  // `count` records of at least `minSize` bytes each fit the bytes left.
  bool CheckCount(uint64_t count, uint64_t minSize, const char* label);

  // The text replaces the old one only once it has been read.
  bool ReadString(std::string& text, const char* label);
  // Releases the old content; a non-zero count gets a 64-byte aligned block.
  bool ReadBlob(MemBlob& blob, const char* label);
  bool ReadIntVector(std::vector<int32_t>& values, const char* label);
  // The three words, then the layout kind, device kind and data kind checks.
  bool ReadPhyscLayout(DnnPhyscLayout& layout);
  bool ReadPhyscLayoutVector(std::vector<DnnPhyscLayout>& layouts, const char* label);
  // Zeroed first; a count past the capacity fails without a message.
  bool ReadDimArray(DimArray& array, const char* label);
  bool ReadPadArray(PadArray& array, const char* label);
  bool ReadCoeffArray(CoeffArray& array, const char* label);
  // Each ends with its record's check.
  bool ReadActivationParams(ActivationParams& params);
  bool ReadFilter1DParams(Filter1DParams& params);
  bool ReadFilter2DParams(Filter2DParams& params);
  bool ReadFilter3DParams(Filter3DParams& params);
  // Fields 2..8, then their checks, then the shape and its check.
  bool ReadTensorParams(DnnTensorParams& params);
  bool ReadQuantParams(DnnTensorParams& params);
  // The kind's record (nothing for a kind without one or outside 0..61),
  // then the kind's check.
  bool ReadOperatorParams(int32_t kind, DnnOperatorParams& params);
  // Operator fields 3 to 10: weights to the parameter record.
  bool ReadOperatorCommon(DnnOperator& op);
  bool ReadOperators(std::vector<DnnOperator>& operators);
  bool ReadRWOperands(std::vector<DnnRWOperand>& operands);
  bool ReadROOperands(std::vector<DnnROOperand>& operands);
  // Model fields 5 to 14: graph inputs and outputs to the tuning tables.
  bool ReadModelFields(DnnModel& model);
  bool ReadTuningTable(DnnTuningTable& table, const char* label);
  bool ReadTuningNameMap(DnnNamedTuningTable& table);
  bool ReadTuningParamsTree(TuningParamsTree& node, int32_t depth);
  bool ReadTuningChildren(std::vector<std::shared_ptr<TuningParamsTree>>& children, int32_t depth);

  SequentialInputStream& Stream() { return mStream; }

 private:
  template <class Array>
  bool ReadFixedArray(Array& array, const char* label);

  SequentialInputStream& mStream;
};

}  // namespace drav
