// An extra audio track played from a URL.
#pragma once

#include "media/api/IRkUrlMediaAsset.h"

class IRkAudioMediaAsset : public IRkUrlMediaAsset {
 public:
  // Copies the name; null leaves it as it was.
  virtual void SetName(const char16_t* name) = 0;
  virtual const char16_t* GetName() = 0;
};
