// The graph passes the compile pipeline runs on its model copy, reached
// through a table that the graph-pass library fills. Until it does, the
// stand-ins here run: the optimisation passes and MergeReLayout leave the
// model as it is, and InsertReLayout only gives operands and operators the
// layouts the requirement asks for, failing where a producer and a consumer
// would need a relayout between them.
#pragma once

#include <cstdint>

namespace drav {

struct DnnModel;
struct DnnLayoutRequirement;
class DnnDevice;
class IFnIsSupportOperator;

struct DnnGraphPasses {
  using ModelPass = bool (*)(DnnModel& model);
  ModelPass removeTrivialOperators = nullptr;
  ModelPass matchShuffleCh = nullptr;
  ModelPass mergeScale2BN = nullptr;
  ModelPass mergeBN2Conv = nullptr;
  ModelPass mergeBN2FullCon = nullptr;
  ModelPass removeOrphanROOperands = nullptr;
  ModelPass fuseActivation = nullptr;
  ModelPass insertQuantize = nullptr;
  bool (*mergeQuantize)(DnnModel& model, const IFnIsSupportOperator& isSupported) = nullptr;
  // The requirement's perOperator list is resolved; `channelBlockWidth` is
  // in bytes (0 on the CPU).
  bool (*insertReLayout)(DnnModel& model, DnnLayoutRequirement& requirement, int32_t relayoutLimit,
                         uint8_t relayoutFlag, int32_t channelBlockWidth, const DnnDevice& device) = nullptr;
  bool (*mergeReLayout)(DnnModel& model, const DnnDevice& device) = nullptr;
};

// Replaces the table; every entry must be set (a null one is a failed check).
void RegisterGraphPasses(const DnnGraphPasses& passes);
const DnnGraphPasses& GetGraphPasses();
// Puts the stand-ins back.
void ResetGraphPasses();
// The stand-ins themselves.
DnnGraphPasses StandInGraphPasses();

}  // namespace drav
