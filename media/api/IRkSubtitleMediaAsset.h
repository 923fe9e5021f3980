// An external subtitle file played from a URL.
#pragma once

#include "media/api/IRkUrlMediaAsset.h"

class IRkSubtitleMediaAsset : public IRkUrlMediaAsset {
 public:
  // Copies the name; null leaves it as it was.
  virtual void SetName(const char16_t* name) = 0;
  virtual const char16_t* GetName() = 0;
  // Copies the text; null leaves it as it was.
  virtual void SetExtraInfo(const char16_t* info) = 0;
  virtual const char16_t* GetExtraInfo() = 0;
};
