// The fields the maker's own video service adds to both its VOD and its live
// download parameters. Its objects implement it as a second base beside their
// parameter interface: both views show one object, and deleting through this
// one destroys the whole object.
#pragma once

#include <cstdint>

class IRkHollundVideoDownloadParamData {
 public:
  virtual void SetPlayFlowId(const char16_t* value) = 0;
  virtual const char16_t* GetPlayFlowId() = 0;
  virtual void SetUrlExpireTime(int64_t value) = 0;
  virtual int64_t GetUrlExpireTime() = 0;
  virtual ~IRkHollundVideoDownloadParamData() = default;
};
