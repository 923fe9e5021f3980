/*
 * Connects the toolkit's manager code to the accessibility classes through IAxTree: owners and
 * clients are made and deleted here, and an owner's events go out as Windows accessibility events.
 * What a Create call returns is owned by the caller until it goes to the matching Destroy call.
 */
#include "ui/toolkit/accessibility/AccessibilityTree.h"

#include "platform/accessibility/WinEvents.h"
#include "ui/toolkit/accessibility/AxClient.h"
#include "ui/toolkit/accessibility/AxControl.h"
#include "ui/toolkit/accessibility/AxNode.h"
#include "ui/toolkit/accessibility/AxRootNode.h"
#include "ui/toolkit/accessibility/AxTables.h"
#include "ui/toolkit/manager/AxTreeHooks.h"

namespace UiLib {

namespace {

class AccessibilityTree final : public IAxTree {
 public:
  AxControl* CreateControlOwner(CControlUI* control) override { return new AxControl(control); }
  void DestroyControlOwner(AxControl* owner) override { delete owner; }
  int UniqueIdOf(AxControl* owner) override { return owner->GetUniqueId(); }
  void RaiseEvent(AxControl* owner, int event) override {
    AxNode* node = owner->GetNode();
    if (!node || !node->GetOwner()) return;
    // The unique id serves as the object id, which tells a listener which control of the window is
    // meant.
    platform::accessibility::NotifyWinEvent(MsaaEventFromEvent(event), owner->GetWindow(), owner->GetUniqueId(),
                                            platform::com::CHILDID_SELF);
  }
  AxClient* CreateClient(CWindowManagerUI* manager) override { return new AxClient(manager); }
  void DestroyClient(AxClient* client) override { delete client; }
  AxNode* RootNodeOf(AxClient* client) override { return client->GetRootNode(); }
};

}  // namespace

void InstallAccessibilityTree() {
  // Static, so the installed pointer stays valid after this returns.
  static AccessibilityTree tree;
  IAxTree::Install(&tree);
}

}  // namespace UiLib
