// What the builder asks of the controls and registrations it meets: the
// window base's custom-control callback, control registries, creator
// functions, fragment factories, and the tree node, tree view and fragment
// container a "TreeNode" or "Fragment" element is added to.
#pragma once

#include "ui/toolkit/controls/TreeInterfaces.h"

namespace UiLib {

class CControlUI;
class IContainerUI;
class CWindowManagerUI;

class IDialogBuilderCallback {
 public:
  virtual CControlUI* CreateControl(const char16_t* className) = 0;

 protected:
  ~IDialogBuilderCallback() = default;
};

// A registry of controls a module adds: listed while it lives.
class ControlRegister {
 public:
  ControlRegister();
  virtual ~ControlRegister();
  ControlRegister(const ControlRegister&) = delete;
  ControlRegister& operator=(const ControlRegister&) = delete;
  virtual CControlUI* CreateControl(const char16_t* className) = 0;
};

using ControlCreatorFunction = CControlUI* (*)(const char16_t* className);

class WindowFragment;

// Makes a fragment for a class name or answers null; none is registered by
// the toolkit itself.
class IFragmentFactoryUI {
 public:
  virtual WindowFragment* CreateFragment(const char16_t* className) = 0;

 protected:
  ~IFragmentFactoryUI() = default;
};

// Makes the tree node control of a "TreeNode" element; the toolkit's tree
// node sets it. Null: such elements build nothing.
using TreeNodeCreatorFunction = CControlUI* (*)();

}  // namespace UiLib
