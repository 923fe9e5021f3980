// The instance factory of the product library (bin/libcorvane_liveplayer.so).
#include "plugins/liveplayer/ProductInstanceFactory.h"

namespace liveplayer {

std::unique_ptr<LiveInstanceFactory> makeLiveInstanceFactory() { return std::make_unique<ProductInstanceFactory>(); }

}  // namespace liveplayer
