/*
 * Frees the owned SEI list together with its entries' payloads.
 */
#include "media/core/utils/RkSeiInfoClz.h"

RkSeiInfoClz::~RkSeiInfoClz() { rkSeiInfoListFree(&seiInfoList); }
