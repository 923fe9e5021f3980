/*
 * Assembles the pass table on a local copy and registers it in one call once it is filled. The
 * copy starts from what StandInGraphPasses returns, so an entry not assigned here keeps the value
 * it had there. Registration has to come last, since it is handed the table as it stands.
 */
#include "nn/framework/ops/passes/BuiltInGraphPasses.h"

#include "nn/framework/ops/passes/BatchNormFolding.h"
#include "nn/framework/ops/passes/GraphCleanUp.h"
#include "nn/framework/ops/passes/PatternFusion.h"
#include "nn/framework/ops/passes/Quantization.h"
#include "nn/framework/ops/passes/ReLayoutInsertion.h"
#include "nn/framework/ops/passes/ReLayoutMerging.h"
#include "nn/framework/runtime/GraphPasses.h"

namespace drav {

void RegisterBuiltInGraphPasses() {
  DnnGraphPasses passes = StandInGraphPasses();
  passes.removeTrivialOperators = RemoveTrivialOperators;
  passes.removeOrphanROOperands = RemoveOrphanROOperands;
  passes.matchShuffleCh = MatchShuffleCh;
  passes.fuseActivation = FuseActivation;
  passes.mergeScale2BN = MergeScale2BN;
  passes.mergeBN2Conv = MergeBN2Conv;
  passes.mergeBN2FullCon = MergeBN2FullCon;
  passes.insertQuantize = InsertQuantize;
  passes.mergeQuantize = MergeQuantize;
  passes.insertReLayout = InsertReLayout;
  passes.mergeReLayout = MergeReLayout;
  RegisterGraphPasses(passes);
}

}  // namespace drav
