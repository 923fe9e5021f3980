/*
 * Puts a wrapper around each graph pass it names; the wrapper runs the real pass and, if that
 * returns true, writes a text snapshot of the model. InstallPassDump stores the current pass table
 * and the stream in two globals, which the wrappers read at every call because they capture
 * nothing. The stream must therefore stay open as long as the wrapped table is registered.
 */
#include "tools/drav_run/testing/PassDump.h"

#include <sstream>
#include <string>
#include <vector>

#include "nn/framework/runtime/CompileOptions.h"
#include "nn/framework/runtime/DnnDevice.h"
#include "nn/framework/runtime/GraphPasses.h"
#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/OpInfoFormatter.h"

namespace drav::testing {

namespace {

DnnGraphPasses gReal;
std::FILE* gOut = nullptr;

std::string layoutText(const DnnPhyscLayout& layout) {
  std::ostringstream out;
  FormatPhyscLayout(out, layout);
  return out.str();
}

// Every index brings its own leading space, so labels end at the colon: {0, 3} gives "Model
// inputs: 0 3", and an empty list leaves the bare label.
std::string listText(const std::vector<int32_t>& list) {
  std::string text;
  for (const int32_t i : list) text += " " + std::to_string(i);
  return text;
}

std::string layoutsText(const std::vector<DnnPhyscLayout>& layouts) {
  std::string text;
  for (const DnnPhyscLayout& l : layouts) text += " [" + layoutText(l) + "]";
  return text;
}

void dump(const char* pass, const DnnModel& model) {
  std::ostringstream out;
  out << "Pass: " << pass << "\n";
  out << "Model inputs:" << listText(model.inputs) << "\n";
  out << "Model outputs:" << listText(model.outputs) << "\n";
  out << "Operands: " << model.readWriteOperands.size() << "\n";
  for (size_t i = 0; i < model.operators.size(); ++i) {
    const DnnOperator& op = model.operators[i];
    DnnOpInfoFormatter formatter;
    // When the operator does not accept the formatter, the title falls back to the kind's name and
    // the description to "-".
    const bool described = op.Accept(formatter);
    out << "Op[" << i << "]: " << (described ? formatter.Title() : GetOperatorKindName(op.kind)) << "\n";
    out << "    Name: " << op.name << "\n";
    out << "    Kind: " << GetOperatorKindName(op.kind) << "\n";
    out << "    Desc: " << (described && !formatter.Description().empty() ? formatter.Description() : "-") << "\n";
    out << "    Inputs:" << listText(op.inputs) << "\n";
    out << "    Outputs:" << listText(op.outputs) << "\n";
    out << "    InLayouts:" << layoutsText(op.inLayouts) << "\n";
    out << "    OutLayouts:" << layoutsText(op.outLayouts) << "\n";
    out << "    Hash: [" << layoutText(op.physcLayoutsHash) << "]\n";
  }
  std::fputs(out.str().c_str(), gOut);
  // Flushed after each snapshot so that it is already out if a later pass crashes.
  std::fflush(gOut);
}

// The member pointer is a template argument, so each instantiation is tied to one pass without
// needing a capture.
template <DnnGraphPasses::ModelPass DnnGraphPasses::*Member>
bool wrapped(DnnModel& model, const char* name) {
  const bool ok = (gReal.*Member)(model);
  if (ok) dump(name, model);
  return ok;
}

#define DRAV_DUMPED_PASS(member, label) [](DnnModel& model) { return wrapped<&DnnGraphPasses::member>(model, label); }

}  // namespace

void InstallPassDump(std::FILE* out) {
  // The table must not be wrapped already: gReal would then hold the wrappers, and each would call
  // itself without end. In served runs, main.cpp's runServed puts the old table back after each
  // command line.
  gReal = GetGraphPasses();
  gOut = out;
  // Starting from a copy means a pass not replaced below stays registered as it was.
  DnnGraphPasses passes = gReal;
  passes.removeTrivialOperators = DRAV_DUMPED_PASS(removeTrivialOperators, "RemoveTrivialOperators");
  passes.matchShuffleCh = DRAV_DUMPED_PASS(matchShuffleCh, "MatchShuffleCh");
  passes.mergeScale2BN = DRAV_DUMPED_PASS(mergeScale2BN, "MergeScale2BN");
  passes.mergeBN2Conv = DRAV_DUMPED_PASS(mergeBN2Conv, "MergeBN2Conv");
  passes.mergeBN2FullCon = DRAV_DUMPED_PASS(mergeBN2FullCon, "MergeBN2FullCon");
  passes.removeOrphanROOperands = DRAV_DUMPED_PASS(removeOrphanROOperands, "RemoveOrphanROOperands");
  passes.fuseActivation = DRAV_DUMPED_PASS(fuseActivation, "FuseActivation");
  passes.insertQuantize = DRAV_DUMPED_PASS(insertQuantize, "InsertQuantize");
  // This pass and the two after it take further arguments, so they do not fit wrapped() and
  // forward by hand.
  passes.mergeQuantize = [](DnnModel& model, const IFnIsSupportOperator& isSupport) {
    const bool ok = gReal.mergeQuantize(model, isSupport);
    if (ok) dump("MergeQuantize", model);
    return ok;
  };
  passes.insertReLayout = [](DnnModel& model, DnnLayoutRequirement& requirement, int32_t smallKind, uint8_t inputsOnly,
                             int32_t blockBytes, const DnnDevice& device) {
    const bool ok = gReal.insertReLayout(model, requirement, smallKind, inputsOnly, blockBytes, device);
    if (ok) dump("InsertReLayout", model);
    return ok;
  };
  passes.mergeReLayout = [](DnnModel& model, const DnnDevice& device) {
    const bool ok = gReal.mergeReLayout(model, device);
    if (ok) dump("MergeReLayout", model);
    return ok;
  };
  RegisterGraphPasses(passes);
}

#undef DRAV_DUMPED_PASS

}  // namespace drav::testing
