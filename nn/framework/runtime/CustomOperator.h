// Custom operators: operator types a host program adds. A model operator of
// kind Custom names a type id; the model reader creates the type's object
// from the process-wide registry, lets it read its own bytes from the model
// file and binds it to the operator, whose rules then ask it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "nn/framework/runtime/Operator.h"

namespace drav {

class DnnDataKindCalculator;
class DnnShapeCalculator;
class SequentialInputStream;
class SequentialOutputStream;

class IDnnCustomOperator {
 public:
  virtual ~IDnnCustomOperator() = default;
  virtual int32_t GetTypeID() const = 0;
  // The layouts and hash its operator takes when bound (default: none, {0, 0, 0}).
  virtual void GetPhyscLayouts(DnnPhyscLayouts& layouts, DnnPhyscLayout& hash) const;
  // Accepts (true) or refuses a move of its operator to other layouts (default: refuses).
  virtual bool SetPhyscLayouts(const DnnPhyscLayouts& layouts, const DnnPhyscLayout& hash);
  virtual void GetName(std::string& name) const { name.clear(); }
  virtual void GetDesc(std::string& desc) const { desc.clear(); }
  // Reads its own bytes from the model file (default: fails).
  virtual bool LoadBin(SequentialInputStream& stream);
  virtual bool SaveBin(SequentialOutputStream& stream) const;
  // The data-kind rule of its operator (default: the first input's kind).
  virtual bool CalcDataKinds(const DnnOperator& op, DnnDataKindCalculator& calculator);
  // The shape rule of its operator.
  virtual bool CalcShapes(const DnnOperator& op, DnnShapeCalculator& calculator) = 0;
};

// The base of a host's custom operator class for one type id.
template <int32_t typeId>
class DnnCustomOperator : public IDnnCustomOperator {
 public:
  static constexpr int32_t TypeID = typeId;
  int32_t GetTypeID() const override { return typeId; }
};

// Returns a new object (owned by the caller), or null.
using DnnCustomOperatorFactory = std::function<IDnnCustomOperator*()>;

// Type id to factory, made on first use and kept until the process ends.
// A host registers its types before loading models (registry[id] =
// factory; a second assignment replaces the factory); loading only reads it.
std::map<int32_t, DnnCustomOperatorFactory>& GetCustomOperatorRegistry();

// A new object of the type, owned by the pointer; empty when the id is not
// registered (with the ERROR line "Failed to create custom operator typeID:
// <id>") or when the factory gives none.
std::shared_ptr<IDnnCustomOperator> CreateCustomOperator(int32_t typeId);

}  // namespace drav
