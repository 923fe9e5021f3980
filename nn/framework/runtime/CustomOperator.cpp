/*
 * Gives custom operators their default behaviour and creates their objects through a registry that
 * maps a type id to a factory. An operator class overrides the defaults it needs; creation looks
 * up the id, calls the factory and takes ownership of the result.
 */
#include "nn/framework/runtime/CustomOperator.h"

#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/Logging.h"

namespace drav {

void IDnnCustomOperator::GetPhyscLayouts(DnnPhyscLayouts& layouts, DnnPhyscLayout& hash) const {
  layouts.inLayouts.clear();
  layouts.outLayouts.clear();
  hash = DnnPhyscLayout();
}

bool IDnnCustomOperator::SetPhyscLayouts(const DnnPhyscLayouts&, const DnnPhyscLayout&) { return false; }

bool IDnnCustomOperator::LoadBin(SequentialInputStream&) { return false; }

bool IDnnCustomOperator::SaveBin(SequentialOutputStream&) const { return false; }

bool IDnnCustomOperator::CalcDataKinds(const DnnOperator& op, DnnDataKindCalculator& calculator) {
  return calculator.PropagateFirstInputKind(op);
}

// A local static is built on the first call, so a registration made from another static's
// constructor finds the map ready.
std::map<int32_t, DnnCustomOperatorFactory>& GetCustomOperatorRegistry() {
  static std::map<int32_t, DnnCustomOperatorFactory> registry;
  return registry;
}

std::shared_ptr<IDnnCustomOperator> CreateCustomOperator(int32_t typeId) {
  const auto& registry = GetCustomOperatorRegistry();
  const auto found = registry.find(typeId);
  // An entry can hold an empty function, and calling one would throw, so it counts as
  // unregistered.
  if (found == registry.end() || !found->second) {
    DRAV_LOG(Error) << "Failed to create custom operator typeID: " << typeId;
    return nullptr;
  }
  IDnnCustomOperator* created = found->second();
  if (created == nullptr) return nullptr;
  return std::shared_ptr<IDnnCustomOperator>(created);
}

}  // namespace drav
