// The most-derived class of a layer object, demangled ("vorn::Packing_final"),
// so that tests can tell which class the registry made.
#pragma once

#include <string>

namespace vorn {
class Layer;
}

namespace vorn::test {

std::string layer_class_name(const Layer& layer);

}  // namespace vorn::test
