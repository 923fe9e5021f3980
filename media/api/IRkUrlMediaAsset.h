// An asset played from a URL or a file path, with backup URLs and what the
// download proxy needs to fetch it.
#pragma once

#include "media/api/IRkMediaAsset.h"

class IRkArray;
class IRkDownloadParamData;

class IRkUrlMediaAsset : public IRkMediaAsset {
 public:
  // Appends a copy (null appends an empty text); 1 when the list cannot be made.
  virtual int32_t AddBackupUrl(const char16_t* url) = 0;
  // The list in call order, without an added reference; null before the first AddBackupUrl.
  virtual IRkArray* GetBackupUrls() = 0;
  // 2 marks a local file that the download proxy plays directly.
  virtual int32_t SetUrlType(int32_t type) = 0;
  virtual int32_t GetUrlType() = 0;
  // Holds one reference on the parameters (null clears); always 0.
  virtual int32_t SetDownloadParamData(IRkDownloadParamData* params) = 0;
  virtual IRkDownloadParamData* GetDownloadParamData() = 0;
};
