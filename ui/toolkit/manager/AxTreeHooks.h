// The accessibility tree lives above the control base and the manager (it
// walks containers and hands COM objects to clients); the base reaches it
// through this interface, which the tree installs once for the process. Until
// then no control gets an accessibility owner and no window offers a root.
#pragma once

namespace UiLib {

class AxClient;
class AxControl;
class AxNode;
class CControlUI;
class CWindowManagerUI;

class IAxTree {
 public:
  // A control's owner (with its provider node), made on first need.
  virtual AxControl* CreateControlOwner(CControlUI* control) = 0;
  // Detaches the owner's node from it and deletes it.
  virtual void DestroyControlOwner(AxControl* owner) = 0;
  virtual int UniqueIdOf(AxControl* owner) = 0;
  // Announces an accessibility event of the owner's control to clients.
  virtual void RaiseEvent(AxControl* owner, int event) = 0;
  // A window's owner, with its root node.
  virtual AxClient* CreateClient(CWindowManagerUI* manager) = 0;
  virtual void DestroyClient(AxClient* client) = 0;
  virtual AxNode* RootNodeOf(AxClient* client) = 0;

  // The tree of the process, or null while none is installed.
  static void Install(IAxTree* tree);
  static IAxTree* Installed();

 protected:
  ~IAxTree() = default;
};

}  // namespace UiLib
