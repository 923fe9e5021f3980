// What an adapter operation answers: 0 for success, and a message.
#pragma once

#include <cstdint>
#include <string>

namespace liveplayer {

struct AdapterResult {
  int32_t code = 0;
  std::string message = "Success";
};

}  // namespace liveplayer
