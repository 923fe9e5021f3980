// Installs the accessibility tree for the process: from then on controls
// get their owners and windows offer their root node (WM_GETOBJECT). The
// window base installs it; calling it again does nothing.
#pragma once

namespace UiLib {

void InstallAccessibilityTree();

}  // namespace UiLib
