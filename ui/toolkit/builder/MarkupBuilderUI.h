// Builds a tree of controls from a markup file of the skin for one window
// manager: the file's images, fonts and class defaults are registered with
// the manager, a "Window" root's attributes set the window up, and every
// other element becomes a control made by class name. The caller owns the
// returned root.
//
// Markup is outside input: includes stop at kMaxIncludeDepth levels, one
// build makes at most kMaxControls controls (its include passes, nested
// builds and the resources it registers count as well) and reads at most
// MarkupDocumentCache::kMaxParsedBytes of markup to parse; what is refused is
// reported in one line through the builder's diagnostic sink, and what was
// built stays. The content of a child layout, a composition box or a window
// fragment the build makes counts as one level further in and within the
// budget of that build, and one whose file is already being built on the way
// to it builds nothing. Each file is read and parsed once per build, however
// often it is included, as long as the build can keep it.
#pragma once

#include <memory>
#include <vector>

#include "ui/toolkit/builder/BuilderInterfaces.h"
#include "ui/toolkit/builder/MarkupBuildContext.h"
#include "ui/toolkit/builder/MarkupDocumentCache.h"
#include "ui/toolkit/core/UIPtrArray.h"
#include "ui/toolkit/markup/MarkupDocument.h"
#include "ui/toolkit/markup/MarkupNode.h"

namespace UiLib {

class CMarkupBuilderUI {
 public:
  static constexpr int kMaxIncludeDepth = 8;
  static constexpr int kMaxControls = 100000;

  CMarkupBuilderUI();
  ~CMarkupBuilderUI();
  CMarkupBuilderUI(const CMarkupBuilderUI&) = delete;
  CMarkupBuilderUI& operator=(const CMarkupBuilderUI&) = delete;

  // `file` is a skin path ("Plenko\\dlg\\main.xml"). Null when the file
  // cannot be loaded or parsed, or builds no control at its first level.
  CControlUI* Create(const char16_t* file, IDialogBuilderCallback* callback, CWindowManagerUI* manager,
                     CControlUI* parent);
  // What builds a file of its own as its content, as the builder's lines
  // name it.
  enum class Nested { kChildLayout, kCompositionBox, kWindowFragment };
  // The content of a child layout, composition box or window fragment
  // written in the file of `outer` (null for one made by code, whose content
  // is then a build of its own): `file` built one level further in, within
  // the budget of outer's build, with no callback and no parent. Null, with a
  // line to the diagnostic sink, past the include depth or when `file` is
  // already being built on the way there (it would make this content again
  // and again), as when the file cannot be built.
  CControlUI* CreateNested(Nested kind, std::shared_ptr<const MarkupBuildContext> outer, const char16_t* file,
                           CWindowManagerUI* manager);
  // Markup held in the resource module (core/ResourceModule.h) as resource
  // number `resource` of type kMarkupResourceType. Null when there is no
  // such resource, or as above.
  static constexpr const char16_t* kMarkupResourceType = u"XML";
  CControlUI* Create(int resource, IDialogBuilderCallback* callback, CWindowManagerUI* manager, CControlUI* parent);
  // Parses markup held in memory (UTF-8); false on a parse error.
  bool LoadMarkup(const void* bytes, size_t count);
  CControlUI* Build(IDialogBuilderCallback* callback, CWindowManagerUI* manager, CControlUI* parent);
  // The document of the last build.
  CMarkupDocumentUI& GetMarkup() { return *markup_; }

  CControlUI* CreateControlByClass(const char16_t* className);
  static WindowFragment* CreateFragmentByClass(const char16_t* className);

  // Process-wide registrations (UI thread only).
  static CUIPtrArray& GetControlRegisters();
  static CUIPtrArray& GetCreatorFunctions();   // ControlCreatorFunction values
  static CUIPtrArray& GetFragmentFactories();  // IFragmentFactoryUI*
  static void SetTreeNodeCreator(TreeNodeCreatorFunction creator);

 private:
  using Budget = MarkupBuildContext::Budget;

  // A build of its own starts with no file read; an include goes on with
  // the files of the build it is part of.
  void StartBuild();
  // Takes `file`'s document and enters the file in the build; false, with a
  // line once a build, when it has none. Every pass of an include builds
  // from one opening.
  bool OpenFile(const char16_t* file);
  // One pass of the open file.
  CControlUI* BuildFile(IDialogBuilderCallback* callback, CWindowManagerUI* manager, CControlUI* parent);
  CControlUI* BuildMarkup(IDialogBuilderCallback* callback, CWindowManagerUI* manager, CControlUI* parent);
  CControlUI* ParseChildren(CMarkupNodeUI element, CControlUI* parent, CWindowManagerUI* manager);
  void ParseInclude(CMarkupNodeUI element, CControlUI* parent, CWindowManagerUI* manager);
  void ParseTreeNode(CMarkupNodeUI element, CControlUI* parent, CWindowManagerUI* manager);
  void ParseFragment(CMarkupNodeUI element, CControlUI* parent, CWindowManagerUI* manager);
  // `again`: the same file's resources went to the manager last, and only
  // its fonts have more to add.
  void RegisterResources(CMarkupNodeUI root, CWindowManagerUI* manager, bool again);
  void ApplyWindowAttributes(CMarkupNodeUI root, CWindowManagerUI* manager);
  // Takes `count` controls' worth of the budget; false, with its line once,
  // when less is left.
  bool TakeControlBudget(Budget& budget, int count = 1);
  Budget& budget() { return context_->GetBudget(); }

  CMarkupDocumentUI document_;                   // markup from memory
  CMarkupDocumentUI* markup_ = &document_;       // the document being built
  std::shared_ptr<CMarkupDocumentUI> held_;      // keeps markup_ while it is the cache's
  MarkupDocumentCache::Notes* notes_ = nullptr;  // the open file's, in the build's cache
  IDialogBuilderCallback* callback_ = nullptr;
  // The file an include of this builder is built inside; null for a build
  // of its own.
  std::shared_ptr<const MarkupBuildContext> outer_;
  std::shared_ptr<const MarkupBuildContext> context_;  // the file being built
  // What a build shares with its includes; a build of its own keeps it.
  struct Shared;
  Shared* shared_ = nullptr;
  std::unique_ptr<Shared> ownShared_;
  // The tree nodes attached under the outermost node of the "TreeNode"
  // element being built, shared with includes inside it: they have no
  // owner but the tree view that takes that node.
  std::vector<CControlUI*>* childNodes_ = nullptr;
};

}  // namespace UiLib
