// A host object that the download-proxy play listener notifies when the
// library asks for it; set through IRkPlayerDownloadProxy::SetSecondaryListener.
#pragma once

class IRkDownloadProxySecondaryListener {
 public:
  virtual ~IRkDownloadProxySecondaryListener() = default;
  virtual void OnProxyRequest() = 0;
};
