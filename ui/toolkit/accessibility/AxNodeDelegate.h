// The owner of a provider node: it holds the node's first reference and
// answers every question the node is asked, from its control (or window)
// afresh. A window has an AxClient, each control an AxControl.
#pragma once

#include "ui/toolkit/core/UIString.h"
#include "ui/toolkit/manager/AxNodeData.h"
#include "ui/toolkit/manager/PlatformTypes.h"

namespace UiLib {

class AxNode;

// Navigation directions of the owners (note: the MSAA numbers of left and
// right are the other way round).
enum AxDirection : int { kAxUp = 1, kAxDown = 2, kAxRight = 3, kAxLeft = 4, kAxNext = 5, kAxPrevious = 6 };

class AxNodeDelegate {
 public:
  virtual ~AxNodeDelegate() = default;

  virtual HWND GetWindow() = 0;
  virtual AxNode* GetParentNode() = 0;
  virtual int GetUniqueId() = 0;
  // The owner's record, filled afresh; valid until the next call.
  virtual const AxNodeData& GetData() = 0;
  virtual int GetChildCount() = 0;
  virtual AxNode* GetChildNode(int index) = 0;
  virtual AxNode* GetFocusedNode() = 0;
  virtual bool DoAction(const AxActionData& action) = 0;
  // On the screen.
  virtual bool GetScreenBounds(RECT* bounds) = 0;
  virtual AxNode* Navigate(int direction) = 0;
  // (x, y) in client coordinates.
  virtual AxNode* HitTest(int x, int y) = 0;
  virtual CUIString GetName() = 0;
  virtual CUIString GetValue() = 0;
  virtual int GetRole() = 0;
};

}  // namespace UiLib
