// Download parameters of a live stream: the common ones only.
#pragma once

#include "media/api/IRkDownloadParamData.h"

class IRkLiveDownloadParamData : public IRkDownloadParamData {};
