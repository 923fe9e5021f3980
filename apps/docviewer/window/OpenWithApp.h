// Opening the document with another program of the user's choice: a copy of
// it, named with its type's extension, goes to "temp" under the cache root
// and the desktop's open-with program ($VANTEL_OPEN_WITH, else xdg-open) is
// started with that path as its one argument.
#pragma once

#include <string>

namespace pagrin {

// The extension the open-with copy gets for a file-type state: "pdf" for 1
// up to "docx" for 7; empty for the others.
const char* OpenWithExtension(int fileTypeState);

struct OpenWithOutcome {
  // Empty when nothing was tried (no cache root).
  std::u16string copyPath;
  bool copied = false;
  bool started = false;
  // errno of the copy or of the start when one failed.
  int error = 0;
};

// `cacheRoot` ends with "/". The copy is made anew each time, so that an old
// copy of another document under the same name is never what opens. The
// program gets the path as one argument, whatever characters it holds.
OpenWithOutcome OpenWithOtherApp(const std::u16string& cacheRoot, const std::u16string& documentPath,
                                 int fileTypeState);

}  // namespace pagrin
