/*
 * Holds each thread's type records under two indexes: a map by class key, which owns them, and a
 * set of their addresses. typeRecord fills both on a miss, and isTypeRecord asks the set without
 * ever reading through the candidate pointer. Type checks then compare names only.
 */
#include "addons/scene/binding/TypeInfo.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_set>

namespace ky::internal {

namespace {

struct TypeRegistry {
  std::map<const void*, std::unique_ptr<TypeInfo>> byKey;
  std::unordered_set<const void*> records;
};

TypeRegistry& typeRegistry() {
  thread_local TypeRegistry registry;
  return registry;
}

void addParentName(TypeInfo& type, const std::string& name) {
  if (std::find(type.parents.begin(), type.parents.end(), name) == type.parents.end()) type.parents.push_back(name);
}

}  // namespace

TypeInfo& typeRecord(const void* key, const char* name) {
  TypeRegistry& registry = typeRegistry();
  auto it = registry.byKey.find(key);
  if (it == registry.byKey.end()) {
    auto record = std::make_unique<TypeInfo>();
    record->name = name;
    registry.records.insert(record.get());
    it = registry.byKey.emplace(key, std::move(record)).first;
  }
  return *it->second;
}

bool isTypeRecord(const void* candidate) { return typeRegistry().records.count(candidate) != 0; }

void addParent(TypeInfo& type, const TypeInfo& base) {
  addParentName(type, base.name);
  // Copies the names base has now; parents given to base later do not reach type. If Widget
  // already lists TestBase, Gizmo gets Widget, then TestBase.
  for (const std::string& name : base.parents) addParentName(type, name);
}

bool passesTypeCheck(const TypeInfo& receiver, const TypeInfo& wanted) {
  if (receiver.name == wanted.name) return true;
  return std::find(receiver.parents.begin(), receiver.parents.end(), wanted.name) != receiver.parents.end();
}

}  // namespace ky::internal
