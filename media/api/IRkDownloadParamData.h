// What the outside download-proxy library needs about one medium beyond its
// URL: the key id under which it caches the medium, a data type and the
// proxy URL form. A host fills one and attaches it to a URL asset or a
// composition clip. Text setters copy and ignore null (an empty text clears);
// text getters never answer null.
#pragma once

#include <cstdint>

#include "media/api/IRkRoot.h"

class IRkDownloadParamData : public IRkRoot {
 public:
  // 0 plain, 1 video on demand, 2 live, 3 and 4 the maker's video service's
  // VOD and live forms.
  virtual int32_t GetParamType() = 0;
  virtual void SetPlayKeyId(const char16_t* keyId) = 0;
  virtual const char16_t* GetPlayKeyId() = 0;
  virtual void SetDataType(int32_t dataType) = 0;
  virtual int32_t GetDataType() = 0;
  // 1 asks the library for its second proxy URL form.
  virtual void SetProxyUrlType(int32_t proxyUrlType) = 0;
  virtual int32_t GetProxyUrlType() = 0;
};
