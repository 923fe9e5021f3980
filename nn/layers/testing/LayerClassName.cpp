/*
 * Names a layer's dynamic class by demangling its runtime type name, falling back to the raw name.
 */
#include "nn/layers/testing/LayerClassName.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "nn/layers/core/Layer.h"

namespace vorn::test {

std::string layer_class_name(const Layer& layer) {
  int status = 0;
  // The demangled buffer comes from malloc, hence std::free.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(layer).name(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 ? name.get() : typeid(layer).name();
}

}  // namespace vorn::test
