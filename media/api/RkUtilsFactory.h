// The process-wide maker of arrays and maps; the assets and compositions use
// the same instance as the host (RkGetUtilsFactory).
#pragma once

#include "media/api/IRkUtilsFactory.h"

class RkUtilsFactory final : public IRkUtilsFactory {
 public:
  IRkArray* CreateArray() override;
  IRkMap* CreateMap() override;
};
