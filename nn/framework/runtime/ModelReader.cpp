/*
 * Rebuilds a DnnModel from a byte stream, field by field in file order. DnnModel::LoadBin reads
 * and checks the header, then takes the operators, then the remaining fields, and ends with the
 * limit check on the finished model. DnnOperator::LoadBin does the same for one operator and
 * passes the stream on to a custom operator's own loader. The stream position is the state the
 * readers share, so the order of the calls is the file format. Composite readers chain their parts
 * with &&: the first failure ends the read and may leave the destination partly filled.
 */
#include "nn/framework/runtime/ModelReader.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "nn/framework/runtime/CustomOperator.h"
#include "nn/framework/runtime/InputStream.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "support/LittleEndian.h"

namespace drav {

namespace {

// Calls the field readers for a record's fields (through its Fields list),
// sub-records with their checks.
struct FieldReader {
  ModelReader& reader;

  // The C++ type of a record's field picks the overload and with it the number of bytes consumed,
  // so changing a field from int32_t to int64_t changes the file format. Scalars ignore their
  // label; the arrays pass it on for their count message.
  bool operator()(const char*, uint8_t& v) { return reader.ReadU8(v); }
  bool operator()(const char*, uint16_t& v) { return reader.ReadU16(v); }
  bool operator()(const char*, uint32_t& v) { return reader.ReadU32(v); }
  bool operator()(const char*, int32_t& v) { return reader.ReadS32(v); }
  bool operator()(const char*, float& v) { return reader.ReadF32(v); }
  bool operator()(const char*, int64_t& v) { return reader.ReadS64(v); }
  // Nested records go back through the reader's own methods instead of straight to their Fields
  // list, so that their checks, and the padding mode step of the 2D and 3D filters, run for them
  // too.
  bool operator()(const char*, ActivationParams& v) { return reader.ReadActivationParams(v); }
  bool operator()(const char*, Filter1DParams& v) { return reader.ReadFilter1DParams(v); }
  bool operator()(const char*, Filter2DParams& v) { return reader.ReadFilter2DParams(v); }
  bool operator()(const char*, Filter3DParams& v) { return reader.ReadFilter3DParams(v); }
  bool operator()(const char* label, DimArray& v) { return reader.ReadDimArray(v, label); }
  bool operator()(const char* label, PadArray& v) { return reader.ReadPadArray(v, label); }
  bool operator()(const char* label, CoeffArray& v) { return reader.ReadCoeffArray(v, label); }
};

}  // namespace

// A zero count succeeds without touching the stream or the buffer, which lets an empty string take
// the ordinary path. A read that delivers fewer bytes than asked for is a failure, even when the
// stream itself reports success.
bool ModelReader::ReadBytes(void* buffer, size_t count) {
  if (count == 0) return true;
  size_t read = 0;
  return mStream.Read(buffer, count, read) && read == count;
}

bool ModelReader::ReadU8(uint8_t& value) { return ReadBytes(&value, 1); }

bool ModelReader::ReadU16(uint16_t& value) {
  unsigned char bytes[2];
  if (!ReadBytes(bytes, sizeof(bytes))) return false;
  // Assembled from bytes as little-endian, so the result does not depend on the host's byte order:
  // 34 12 in the file gives 0x1234.
  value = support::loadLe16(bytes);
  return true;
}

bool ModelReader::ReadU32(uint32_t& value) {
  unsigned char bytes[4];
  if (!ReadBytes(bytes, sizeof(bytes))) return false;
  value = support::loadLe32(bytes);
  return true;
}

bool ModelReader::ReadS32(int32_t& value) {
  uint32_t word = 0;
  if (!ReadU32(word)) return false;
  // Keeps the bit pattern: FF FF FF FF in the file becomes -1.
  value = static_cast<int32_t>(word);
  return true;
}

bool ModelReader::ReadF32(float& value) {
  uint32_t word = 0;
  if (!ReadU32(word)) return false;
  // Copies the bits instead of converting the number: the word 0x3F800000 becomes 1.0f, where a
  // cast would give 1065353216.0f.
  std::memcpy(&value, &word, sizeof(value));
  return true;
}

bool ModelReader::ReadS64(int64_t& value) {
  unsigned char bytes[8];
  if (!ReadBytes(bytes, sizeof(bytes))) return false;
  value = static_cast<int64_t>(support::loadLe64(bytes));
  return true;
}

// With 100 bytes left, 8 layouts of 12 bytes (96) pass and 9 (108) are refused. Passing only means
// that the smallest possible records would fit; longer ones can still run out of bytes later, so
// each read keeps its own check.
bool ModelReader::CheckCount(uint64_t count, uint64_t minSize, const char* label) {
  // count is at most 2^32 - 1 and minSize small, so the product stays in 64 bits.
  if (count * minSize > mStream.BytesLeft()) {
    DRAV_LOG(Error) << "Illegal parameter: " << label << " count exceeds the file";
    return false;
  }
  return true;
}

bool ModelReader::ReadString(std::string& text, const char* label) {
  uint32_t count = 0;
  if (!ReadU32(count)) return false;
  if (!CheckCount(count, 1, label)) return false;
  // The length comes from the prefix and not from a terminator, so zero bytes inside the text are
  // kept.
  std::string payload(count, '\0');
  if (!ReadBytes(payload.data(), count)) return false;
  text = std::move(payload);
  return true;
}

bool ModelReader::ReadBlob(MemBlob& blob, const char* label) {
  uint32_t count = 0;
  if (!ReadU32(count)) return false;
  // Dropped before the count is checked, so a refused count leaves the blob empty, whereas
  // ReadString would keep its old text. A count of zero also ends with an empty blob, but as a
  // success.
  blob = MemBlob();
  if (!CheckCount(count, 1, label)) return false;
  if (count == 0) return true;
  if (!blob.Allocate(count, 64)) {
    DRAV_LOG(Error) << "Failed to allocate " << count << " bytes for " << label;
    return false;
  }
  return ReadBytes(blob.Data(), count);
}

bool ModelReader::ReadIntVector(std::vector<int32_t>& values, const char* label) {
  uint32_t count = 0;
  if (!ReadU32(count)) return false;
  if (!CheckCount(count, 4, label)) return false;
  values.assign(count, 0);
  for (int32_t& value : values) {
    if (!ReadS32(value)) return false;
  }
  return true;
}

bool ModelReader::ReadPhyscLayout(DnnPhyscLayout& layout) {
  uint32_t words[3] = {};
  for (uint32_t& word : words) {
    if (!ReadU32(word)) return false;
  }
  // The raw words are cast before they are checked, so after a false return the layout may hold
  // values outside its enums and must not be used.
  layout.layoutKind = static_cast<TensorLayoutKind>(words[0]);
  layout.deviceKind = static_cast<DeviceKind>(words[1]);
  layout.dataKind = static_cast<StorageDataKind>(words[2]);
  return DnnPhyscLayout::IsValid(layout);
}

bool ModelReader::ReadPhyscLayoutVector(std::vector<DnnPhyscLayout>& layouts, const char* label) {
  // Cleared up front so that a failed count leaves an empty list and the resize below starts from
  // fresh elements, not from those of an earlier load.
  layouts.clear();
  uint32_t count = 0;
  if (!ReadU32(count)) return false;
  if (!CheckCount(count, record_size::Layout, label)) return false;
  layouts.resize(count);
  for (DnnPhyscLayout& layout : layouts) {
    if (!ReadPhyscLayout(layout)) return false;
  }
  return true;
}

template <class Array>
bool ModelReader::ReadFixedArray(Array& array, const char* label) {
  std::memset(static_cast<void*>(&array), 0, sizeof(array));
  uint32_t count = 0;
  if (!ReadU32(count)) return false;
  if (!CheckCount(count, sizeof(array.values[0]), label)) return false;
  // Nothing past the capacity is stored.
  if (count > Array::Capacity) return false;
  for (uint32_t i = 0; i < count; ++i) {
    auto& value = array.values[i];
    // The element type picks the reader: 8-byte elements are read as signed 64-bit values, floats
    // by their bits and the rest as signed 32-bit values. An array with a new element type must
    // fit one of these three.
    if constexpr (sizeof(value) == 8) {
      if (!ReadS64(value)) return false;
    } else if constexpr (std::is_same_v<std::remove_reference_t<decltype(value)>, float>) {
      if (!ReadF32(value)) return false;
    } else {
      if (!ReadS32(value)) return false;
    }
  }
  // Set only after the last value is in: a short read leaves the count at 0, whatever values were
  // already stored.
  array.count = count;
  return true;
}

bool ModelReader::ReadDimArray(DimArray& array, const char* label) { return ReadFixedArray(array, label); }

bool ModelReader::ReadPadArray(PadArray& array, const char* label) { return ReadFixedArray(array, label); }

bool ModelReader::ReadCoeffArray(CoeffArray& array, const char* label) { return ReadFixedArray(array, label); }

bool ModelReader::ReadActivationParams(ActivationParams& params) {
  FieldReader fields{*this};
  return ActivationParams::Fields(params, fields) && IsActivationParamsValid(params);
}

bool ModelReader::ReadFilter1DParams(Filter1DParams& params) {
  FieldReader fields{*this};
  return Filter1DParams::Fields(params, fields) && Filter1DParams::IsValid(params);
}

bool ModelReader::ReadFilter2DParams(Filter2DParams& params) {
  FieldReader fields{*this};
  if (!Filter2DParams::Fields(params, fields)) return false;
  // The first axis's mode is applied through the record's setter before the check, so IsValid
  // judges the record after that call and not the raw fields as read.
  params.SetPaddingMode(params.axes[0].paddingMode);
  return Filter2DParams::IsValid(params);
}

bool ModelReader::ReadFilter3DParams(Filter3DParams& params) {
  FieldReader fields{*this};
  if (!Filter3DParams::Fields(params, fields)) return false;
  params.SetPaddingMode(params.axes[0].paddingMode);
  return Filter3DParams::IsValid(params);
}

bool ModelReader::ReadQuantParams(DnnTensorParams& params) {
  // The flag isQuantized sits in the tensor's parameters and the rest in their quant member, but
  // the file holds them in one run. The closing check looks at quant whether or not the flag is
  // set.
  DnnQuantParams& quant = params.quant;
  return ReadU32(params.isQuantized) && ReadU32(quant.bitDepth) && ReadU32(quant.fullRange) && ReadS32(quant.axis) &&
         ReadS32(quant.numScaleAndZeroPoints) && ReadBlob(quant.scales, "scales") &&
         ReadBlob(quant.zeroPoints, "zeroPoints") && DnnQuantParams::IsValid(quant);
}

bool ModelReader::ReadTensorParams(DnnTensorParams& params) {
  uint32_t dataKind = 0;
  if (!ReadU32(dataKind)) return false;
  params.dataKind = static_cast<StorageDataKind>(dataKind);
  if (!ReadQuantParams(params)) return false;
  // Read through a DimArray so that the rank is held to its capacity before the shape is set from
  // it.
  DimArray dims;
  if (!ReadDimArray(dims, "logicShape")) return false;
  params.logicShape.Set(static_cast<int32_t>(dims.count), dims.values);
  return DnnTensorParams::IsValid(params);
}

bool ModelReader::ReadOperatorParams(int32_t kind, DnnOperatorParams& params) {
  FieldReader fields{*this};
  return VisitParamsFields(kind, params, fields) && IsOperatorParamsValid(kind, params);
}

// The operator's kind must be set before this call, because the last step selects the parameter
// record by it. A wrong kind would consume the wrong number of bytes and shift everything read
// after it.
bool ModelReader::ReadOperatorCommon(DnnOperator& op) {
  return ReadIntVector(op.weights, "weights") && ReadIntVector(op.inputs, "inputs") &&
         ReadIntVector(op.outputs, "outputs") && ReadPhyscLayoutVector(op.inLayouts, "inLayouts") &&
         ReadPhyscLayoutVector(op.outLayouts, "outLayouts") && ReadPhyscLayout(op.physcLayoutsHash) &&
         ReadU32(op.shapeCalcMode) && ReadOperatorParams(op.kind, op.params);
}

bool ModelReader::ReadOperators(std::vector<DnnOperator>& operators) {
  operators.clear();
  uint32_t count = 0;
  if (!ReadU32(count)) return false;
  // The smallest operator takes 44 bytes (4 + 4 + 12 + 8 + 12 + 4), so 1000 operators need at
  // least 44000 bytes left. Its parameter record is not counted, since its size depends on the
  // kind.
  if (!CheckCount(count, record_size::Operator, "operators")) return false;
  operators.resize(count);
  for (DnnOperator& op : operators) {
    if (!DnnOperator::LoadBin(op, mStream)) return false;
  }
  return true;
}

bool ModelReader::ReadRWOperands(std::vector<DnnRWOperand>& operands) {
  operands.clear();
  uint32_t count = 0;
  if (!ReadU32(count)) return false;
  // The smallest record is 40 bytes: 4 for the length of the name and 36 for the tensor
  // parameters. A read-only operand adds 4 for the length of its data.
  if (!CheckCount(count, record_size::RWOperand, "readWriteOperands")) return false;
  operands.resize(count);
  for (DnnRWOperand& operand : operands) {
    if (!ReadString(operand.name, "name") || !ReadTensorParams(operand.tensorParams)) return false;
  }
  return true;
}

bool ModelReader::ReadROOperands(std::vector<DnnROOperand>& operands) {
  operands.clear();
  uint32_t count = 0;
  if (!ReadU32(count)) return false;
  if (!CheckCount(count, record_size::ROOperand, "readOnlyOperands")) return false;
  operands.resize(count);
  for (DnnROOperand& operand : operands) {
    if (!ReadString(operand.name, "name") || !ReadTensorParams(operand.tensorParams) ||
        !ReadBlob(operand.data, "data")) {
      return false;
    }
  }
  return true;
}

bool ModelReader::ReadModelFields(DnnModel& model) {
  // The read-write operands come first in the file, unlike in memory.
  return ReadIntVector(model.inputs, "inputs") && ReadIntVector(model.outputs, "outputs") &&
         ReadPhyscLayoutVector(model.inLayouts, "inLayouts") && ReadPhyscLayoutVector(model.outLayouts, "outLayouts") &&
         ReadRWOperands(model.readWriteOperands) && ReadROOperands(model.readOnlyOperands) &&
         ReadTuningTable(model.tuningTablesForCuda, "tuningTablesForCuda") &&
         ReadTuningTable(model.tuningTablesForOcl, "tuningTablesForOcl") &&
         ReadTuningTable(model.tuningTablesForRci, "tuningTablesForRci") &&
         ReadTuningTable(model.tuningTablesForMtl, "tuningTablesForMtl");
}

bool ModelReader::ReadTuningTable(DnnTuningTable& table, const char* label) {
  table.clear();
  uint32_t count = 0;
  if (!ReadU32(count)) return false;
  if (!CheckCount(count, record_size::TuningKey, label)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    int64_t key = 0;
    if (!ReadS64(key)) return false;
    // A key given twice: the later names replace the earlier ones.
    if (!ReadTuningNameMap(table[static_cast<uint64_t>(key)])) return false;
  }
  return true;
}

bool ModelReader::ReadTuningNameMap(DnnNamedTuningTable& table) {
  // Emptying the map here is what makes a repeated key replace the earlier names instead of
  // merging with them.
  table.clear();
  if (!mStream.IsOpen()) return false;
  uint32_t count = 0;
  if (!ReadU32(count)) return false;
  if (!CheckCount(count, record_size::TuningName, "names")) return false;
  for (uint32_t i = 0; i < count; ++i) {
    std::string name;
    if (!ReadString(name, "name")) return false;
    // A name given twice: its tree is read over the earlier one.
    std::shared_ptr<TuningParamsTree>& node = table[name];
    if (node == nullptr) node = std::make_shared<TuningParamsTree>();
    if (!ReadTuningParamsTree(*node, 1)) return false;
  }
  return true;
}

bool ModelReader::ReadTuningParamsTree(TuningParamsTree& node, int32_t depth) {
  // The root has depth 1, so 64 levels load and the 65th is refused. This method and
  // ReadTuningChildren call each other, and a level costs as little as 9 bytes of file (two counts
  // and a presence flag), so without the bound a small file could exhaust the stack.
  if (depth > MaxTuningTreeDepth) {
    DRAV_LOG(Error) << "Illegal parameter: Tuning tree nested deeper than " << MaxTuningTreeDepth;
    return false;
  }
  return ReadString(node.values, "values") && ReadTuningChildren(node.children, depth);
}

bool ModelReader::ReadTuningChildren(std::vector<std::shared_ptr<TuningParamsTree>>& children, int32_t depth) {
  uint32_t count = 0;
  if (!ReadU32(count)) return false;
  // Each child takes at least its presence flag.
  if (!CheckCount(count, 1, "children")) return false;
  // Absent children stay as null entries, which keeps the others at their positions: the flags 1,
  // 0, 1 give three entries with a null in the middle. Code that walks the tree has to expect
  // them.
  children.assign(count, nullptr);
  for (std::shared_ptr<TuningParamsTree>& child : children) {
    uint8_t present = 0;
    if (!ReadU8(present)) return false;
    if (present == 0) continue;
    child = std::make_shared<TuningParamsTree>();
    if (!ReadTuningParamsTree(*child, depth + 1)) return false;
  }
  return true;
}

bool DnnOperator::LoadBin(DnnOperator& op, SequentialInputStream& stream) {
  // A reader holds nothing but the stream reference, so a new one for each operator carries on
  // exactly where the last one stopped.
  ModelReader reader(stream);
  uint32_t kind = 0;
  if (!reader.ReadString(op.name, "name") || !reader.ReadU32(kind)) return false;
  op.kind = static_cast<int32_t>(kind);
  if (!reader.ReadOperatorCommon(op)) return false;
  if (op.kind == static_cast<int32_t>(OperatorKind::Custom)) {
    // The type ID is part of the parameter record, so the custom operator can be created only
    // after the common fields have been read.
    const int32_t typeId = op.params.custom.customOpTypeID;
    std::shared_ptr<IDnnCustomOperator> customOp = CreateCustomOperator(typeId);
    if (customOp == nullptr) return false;
    // The custom payload follows the parameter record directly, and no length is read for it here.
    // The custom loader must consume exactly its own bytes, because the next operator is read from
    // wherever it stops.
    if (!customOp->LoadBin(stream)) {
      DRAV_LOG(Error) << "LoadBin() failed for customOp typeID: " << typeId;
      return false;
    }
    // Bound only once its payload has loaded, so the operator never refers to a half-read custom
    // operator.
    BindCustomOperator(op, std::move(customOp));
  }
  return CheckCommon(op);
}

bool DnnModel::LoadBin(SequentialInputStream& stream, DnnModel& model) {
  if (!stream.IsOpen()) return false;
  ModelReader reader(stream);
  // Containers are sized by counts from the file, and a count that passes the byte check can still
  // ask for more memory than there is, or for more elements than a container allows. Both
  // exceptions become a false return here.
  try {
    if (!reader.ReadU32(model.magic) || !reader.ReadU32(model.version)) return false;
    // Comes before any count is read, so a file with a wrong header is refused before its bytes
    // are taken as lengths.
    if (!CheckHeader(model)) return false;
    if (!reader.ReadString(model.metaData, "metaData")) return false;
    if (!reader.ReadOperators(model.operators)) return false;
    if (!reader.ReadModelFields(model)) return false;
  } catch (const std::bad_alloc&) {
    DRAV_LOG(Error) << "Out of memory while reading the model";
    return false;
  } catch (const std::length_error&) {
    DRAV_LOG(Error) << "Out of memory while reading the model";
    return false;
  }
  // Needs the whole model: operators precede the operands in the file, so the operand indices they
  // hold cannot be compared with the operand counts any earlier.
  return CheckLimits(model);
}

}  // namespace drav
