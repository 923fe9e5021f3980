/*
 * Loads a model from a file, validates it and answers index and producer queries on it. Load fills
 * the model in place and, on request, hands it to Validate, which first links operands to
 * operators and then runs the separate checks, stopping at the first that fails. The links made
 * there are what GetProducingOperator reads later, so its answers are only as fresh as the last
 * link.
 */
#include "nn/framework/runtime/Model.h"

#include <sys/stat.h>

#include <new>

#include "nn/framework/runtime/InputStream.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/ModelEditor.h"
#include "nn/framework/runtime/ModelLimits.h"
#include "nn/framework/runtime/OperatorDefinition.h"

namespace drav {

namespace {

template <class List>
bool isIndexIn(const List& list, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < list.size();
}

}  // namespace

bool CheckHeader(const DnnModel& model) {
  if (model.magic != DnnModel::Magic) {
    DRAV_LOG(Error) << "Illegal parameter: Incorrect model file header";
    return false;
  }
  if (model.version != DnnModel::Version) {
    DRAV_LOG(Error) << "Illegal parameter: Incorrect model format version";
    return false;
  }
  return true;
}

bool CheckLimits(const DnnModel& model) { return limits::CheckLimitsOf(model); }

bool DnnModel::Load(const char* path, bool validate) {
  if (path == nullptr) return false;
  // The reader holds every count against the bytes the file has left, so
  // that a lying count cannot size gigabytes: a pipe or a device cannot say
  // how many that is.
  struct stat status {};
  // A path that stat cannot read, and a directory, are not refused here but left to Open.
  if (::stat(path, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    DRAV_LOG(Error) << "Model file " << path << " is not a regular file: its counts cannot be held against its size";
    return false;
  }
  SequentialInputFile file;
  if (!file.Open(path)) return false;
  bool ok = LoadBin(file, *this);
  file.Close();
  if (!ok || !validate) return ok;
  // The links grow with the model, which the reader has already held to
  // the file's size.
  try {
    // False keeps the graph inputs and outputs as the file lists them, order included.
    return Validate(false);
  } catch (const std::bad_alloc&) {
    DRAV_LOG(Error) << "Out of memory while validating the model";
    return false;
  }
}

// Afterwards IsComplete() is false. The layouts that stay still count against a new input list:
// with two or more of them, DeducePhyscLayouts wants exactly one per graph input.
void DnnModel::Clear() {
  magic = Magic;
  version = Version;
  metaData.clear();
  operators.clear();
  inputs.clear();
  outputs.clear();
  readOnlyOperands.clear();
  readWriteOperands.clear();
}

void DnnModel::Assign(const DnnModel& other) {
  if (this != &other) *this = other;
}

bool DnnModel::CheckOperators() const {
  for (const DnnOperator& op : operators) {
    if (!DnnOperator::CheckCommon(op)) return false;
    if (!CheckPhyscLayoutVector(op.inLayouts) || !CheckPhyscLayoutVector(op.outLayouts)) return false;
    if (!DnnPhyscLayout::IsValid(op.physcLayoutsHash)) return false;
    if (!IsOperatorParamsValid(op.kind, op.params)) return false;
    const DnnOperatorDefinition& definition = GetOperatorDefinition(op.kind);
    // A kind whose definition has no checkOperands puts no demand on its operands here.
    if (definition.checkOperands != nullptr && !definition.checkOperands(op)) return false;
  }
  return true;
}

bool DnnModel::CheckOperandParams() const {
  if (!CheckPhyscLayoutVector(inLayouts) || !CheckPhyscLayoutVector(outLayouts)) return false;
  for (const DnnRWOperand& operand : readWriteOperands) {
    if (!DnnTensorParams::IsValid(operand.tensorParams)) return false;
    // Checked for every operand, whether or not its isQuantized is set.
    if (!DnnQuantParams::IsValid(operand.tensorParams.quant)) return false;
  }
  for (const DnnROOperand& operand : readOnlyOperands) {
    if (!DnnTensorParams::IsValid(operand.tensorParams)) return false;
    if (!DnnQuantParams::IsValid(operand.tensorParams.quant)) return false;
  }
  return true;
}

// Not const, because linking rewrites each operand's producer and consumers. Linking runs ahead of
// the limits check, so LinkOperands tests the indices it follows by itself; when it fails, the
// later checks are skipped.
bool DnnModel::Validate(bool link) {
  DnnModelEditor editor(*this);
  if (!editor.LinkOperands(link)) return false;
  const bool valid = CheckLimits(*this) && CheckHeader(*this) && CheckOperators() && CheckOperandParams();
  if (!valid) DRAV_LOG(Error) << "Invalid model";
  return valid;
}

// Read-only operands are not required: a model without weights can be complete.
bool DnnModel::IsComplete() const {
  return !operators.empty() && !inputs.empty() && !outputs.empty() && !readWriteOperands.empty();
}

bool DnnModel::IsOperatorIndexValid(int32_t index) const { return isIndexIn(operators, index); }

bool DnnModel::IsROOperandIndexValid(int32_t index) const { return isIndexIn(readOnlyOperands, index); }

bool DnnModel::IsRWOperandIndexValid(int32_t index) const { return isIndexIn(readWriteOperands, index); }

int32_t DnnModel::AddReadOnlyOperand(const DnnROOperand& operand) {
  // The new index must itself fit an IndexType.
  if (!limits::FitsIndexType(readOnlyOperands.size() + 1)) return -1;
  // May move the list, so references to its elements do not survive this call. The consumers are
  // stored as passed in; LinkWeights rebuilds them from the operators.
  readOnlyOperands.push_back(operand);
  return static_cast<int32_t>(readOnlyOperands.size() - 1);
}

int32_t DnnModel::GetProducingOperator(int32_t operandIndex) const {
  if (operators.empty() || readWriteOperands.empty() || !IsRWOperandIndexValid(operandIndex)) return -2;
  const int32_t producer = readWriteOperands[static_cast<size_t>(operandIndex)].producer;
  // The value -1 is a valid answer, not an error, and has to pass before the range check would
  // reject it. VisitInDependencyOrder relies on the difference: it skips an operand at -1 and
  // gives up at -2.
  if (producer == -1 || IsOperatorIndexValid(producer)) return producer;
  DRAV_LOG(Error) << "Illegal producing operator for operand: " << operandIndex;
  return -2;
}

}  // namespace drav
