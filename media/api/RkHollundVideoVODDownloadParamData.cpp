#include "media/api/RkHollundVideoVODDownloadParamData.h"

#include "media/api/RkHeldObject.h"

RkHollundVideoVODDownloadParamData::~RkHollundVideoVODDownloadParamData() { rkDropObject(m_extraObject); }

void RkHollundVideoVODDownloadParamData::SetExtraObject(IRkRoot* object) { rkHoldObject(m_extraObject, object); }
