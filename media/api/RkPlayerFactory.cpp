#include "media/api/RkPlayerFactory.h"

IRkPlayer* RkPlayerFactory::CreatePlayer() { return nullptr; }
