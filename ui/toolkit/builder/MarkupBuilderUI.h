// Builds a tree of controls from a markup file of the skin for one window
// manager: the file's images, fonts and class defaults are registered with
// the manager, a "Window" root's attributes set the window up, and every
// other element becomes a control made by class name. The caller owns the
// returned root.
//
// Markup is outside input: includes stop at kMaxIncludeDepth levels and one
// build makes at most kMaxControls controls; what is refused is reported in
// one line through the builder's diagnostic sink, and what was built stays.
#pragma once

#include "ui/toolkit/builder/BuilderInterfaces.h"
#include "ui/toolkit/core/UIPtrArray.h"
#include "ui/toolkit/markup/MarkupDocument.h"
#include "ui/toolkit/markup/MarkupNode.h"

namespace UiLib {

class CMarkupBuilderUI {
 public:
  static constexpr int kMaxIncludeDepth = 8;
  static constexpr int kMaxControls = 100000;

  CMarkupBuilderUI() = default;
  CMarkupBuilderUI(const CMarkupBuilderUI&) = delete;
  CMarkupBuilderUI& operator=(const CMarkupBuilderUI&) = delete;

  // `file` is a skin path ("Plenko\\dlg\\main.xml"). Null when the file
  // cannot be loaded or parsed, or builds no control at its first level.
  CControlUI* Create(const char16_t* file, IDialogBuilderCallback* callback, CWindowManagerUI* manager,
                     CControlUI* parent);
  // Markup held in the resource module (core/ResourceModule.h) as resource
  // number `resource` of type kMarkupResourceType. Null when there is no
  // such resource, or as above.
  static constexpr const char16_t* kMarkupResourceType = u"XML";
  CControlUI* Create(int resource, IDialogBuilderCallback* callback, CWindowManagerUI* manager, CControlUI* parent);
  // Parses markup held in memory (UTF-8); false on a parse error.
  bool LoadMarkup(const void* bytes, size_t count);
  CControlUI* Build(IDialogBuilderCallback* callback, CWindowManagerUI* manager, CControlUI* parent);
  CMarkupDocumentUI& GetMarkup() { return document_; }

  CControlUI* CreateControlByClass(const char16_t* className);
  static WindowFragment* CreateFragmentByClass(const char16_t* className);

  // Process-wide registrations (UI thread only).
  static CUIPtrArray& GetControlRegisters();
  static CUIPtrArray& GetCreatorFunctions();   // ControlCreatorFunction values
  static CUIPtrArray& GetFragmentFactories();  // IFragmentFactoryUI*
  static void SetTreeNodeCreator(TreeNodeCreatorFunction creator);

 private:
  // Shared by a build and the builds of its includes.
  struct Budget {
    int controls = 0;
    bool reported = false;
    bool depthReported = false;
  };

  CControlUI* ParseChildren(CMarkupNodeUI element, CControlUI* parent, CWindowManagerUI* manager);
  void ParseInclude(CMarkupNodeUI element, CControlUI* parent, CWindowManagerUI* manager);
  void ParseTreeNode(CMarkupNodeUI element, CControlUI* parent, CWindowManagerUI* manager);
  void ParseFragment(CMarkupNodeUI element, CControlUI* parent, CWindowManagerUI* manager);
  void RegisterResources(CMarkupNodeUI root, CWindowManagerUI* manager);
  void ApplyWindowAttributes(CMarkupNodeUI root, CWindowManagerUI* manager);
  bool TakeControlBudget();

  CMarkupDocumentUI document_;
  IDialogBuilderCallback* callback_ = nullptr;
  int includeDepth_ = 0;
  Budget ownBudget_;
  Budget* budget_ = &ownBudget_;
};

}  // namespace UiLib
