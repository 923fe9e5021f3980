// The static form's default process manager: none. Only tests link the static
// form; they install the manager they drive.
#include "media/api/RkProcessManagerAccess.h"

IRkProcessManager* rkDefaultProcessManager() { return nullptr; }
