// Visitors of a model's operators by index, as the model's walks hand them
// out, and the one that writes an execution order.
#pragma once

#include <cstdint>
#include <vector>

namespace drav {

class DnnModelVisitor {
 public:
  virtual ~DnnModelVisitor() = default;
  // False ends the walk with false.
  virtual bool Visit(int32_t operatorIndex) = 0;
};

// Appends each visited operator to an order.
class ExecutionOrderWriter : public DnnModelVisitor {
 public:
  explicit ExecutionOrderWriter(std::vector<int32_t>& order) : mOrder(order) {}
  bool Visit(int32_t operatorIndex) override {
    mOrder.push_back(operatorIndex);
    return true;
  }

 private:
  std::vector<int32_t>& mOrder;
};

}  // namespace drav
