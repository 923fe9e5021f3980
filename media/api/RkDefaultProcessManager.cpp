// The shared library's default process manager: the multi-process library's
// one instance (compiled into libRkLorvex.so only).
#include "media/api/RkProcessManagerAccess.h"
#include "media/multiprocess/IRkProcessManager.h"

IRkProcessManager* rkDefaultProcessManager() { return IRkProcessManager::GetInstance(); }
