// What the exports need of the document window: the configured version (the
// prefix of key/value reports) and the record of the opened file's type. The
// document window installs itself; until then reports carry version 0 and
// the file type goes nowhere.
#pragma once

#include <cstdint>

namespace docviewer {

class ViewerWindowAccess {
 public:
  virtual ~ViewerWindowAccess() = default;
  virtual uint32_t Version() = 0;
  // The file-type state 1 to 7 of an opened document.
  virtual void SetSrcFileType(int state) = 0;
};

// Installs the window (null removes it); the caller keeps it alive while
// installed.
void SetViewerWindowAccess(ViewerWindowAccess* window);
ViewerWindowAccess* GetViewerWindowAccess();

}  // namespace docviewer
