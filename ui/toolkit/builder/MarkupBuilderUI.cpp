#include "ui/toolkit/builder/MarkupBuilderUI.h"

#include <cstdint>
#include <string>
#include <utility>

#include "platform/resource/Resource.h"
#include "ui/toolkit/builder/BuilderDiagnostics.h"
#include "ui/toolkit/builder/ChildLayoutUI.h"
#include "ui/toolkit/builder/CompositionBoxUI.h"
#include "ui/toolkit/builder/ControlClassTable.h"
#include "ui/toolkit/builder/FragmentContainerUI.h"
#include "ui/toolkit/builder/MarkupDocumentCache.h"
#include "ui/toolkit/builder/WindowFragment.h"
#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/controls/TreeViewUI.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/core/ResourceModule.h"
#include "ui/toolkit/core/ScaledInt.h"
#include "ui/toolkit/core/UIString.h"
#include "ui/toolkit/manager/ControlUI.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/manager/WindowSizeLimit.h"
#include "ui/toolkit/theme/ThemeColorValue.h"

namespace UiLib {

namespace {

using Value = char16_t[CMarkupNodeUI::kAttributeValueUnits];

CControlUI* makeTreeNode() { return new CTreeNodeUI; }

// Counts the files whose resources went to a manager, in any build: a build
// nested in another (a composition box's, a fragment's, a child layout's
// bound at once) is seen by the outer one as having come in between.
uint64_t& resourcePasses() {
  static uint64_t count = 0;
  return count;
}

TreeNodeCreatorFunction& treeNodeCreator() {
  static TreeNodeCreatorFunction creator = &makeTreeNode;
  return creator;
}

// "w,h": x scaled horizontally, y vertically.
void parsePair(const char16_t* text, int& x, int& y) {
  const char16_t* end = text;
  x = ParseScaledInt(text, &end, kAxisX);
  if (*end == u',') ++end;
  y = ParseScaledInt(end, &end, kAxisY);
}

RECT parseRect(const char16_t* text) {
  RECT r{};
  const char16_t* end = text;
  r.left = ParseScaledInt(end, &end, kAxisX);
  if (*end == u',') ++end;
  r.top = ParseScaledInt(end, &end, kAxisY);
  if (*end == u',') ++end;
  r.right = ParseScaledInt(end, &end, kAxisX);
  if (*end == u',') ++end;
  r.bottom = ParseScaledInt(end, &end, kAxisY);
  return r;
}

// A decimal number with an optional sign; reading stops at the first other
// character and the value saturates instead of overflowing.
int parseInt(const char16_t* text) {
  bool negative = false;
  if (*text == u'-' || *text == u'+') negative = *text++ == u'-';
  long long n = 0;
  for (; *text >= u'0' && *text <= u'9'; ++text)
    if (n < 0x7FFFFFFF) n = n * 10 + (*text - u'0');
  if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
  return int(negative ? -n : n);
}

bool isTrue(const char16_t* text) { return SameText(text, u"true"); }

std::string narrow(const char16_t* text) { return BuilderDiagnosticText(text); }

void registerImage(CMarkupNodeUI node, CWindowManagerUI* manager) {
  Value name{}, type{}, mask{};
  if (!node.CopyAttribute(u"name", name)) return;
  node.CopyAttribute(u"restype", type);
  node.CopyAttribute(u"mask", mask);
  const char16_t* m = mask[0] == u'#' ? mask + 1 : mask;
  uint32_t maskValue = 0;
  for (; *m; ++m) {
    const char16_t c = *m;
    int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                : c >= u'a' && c <= u'f' ? c - u'a' + 10
                : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                         : -1;
    if (digit < 0) break;
    maskValue = maskValue << 4 | uint32_t(digit);
  }
  // A resource-typed image is looked up where it is drawn, not loaded here.
  if (type[0] != 0) return;
  // A name the manager holds keeps its first image, as adding it again
  // would; it is not loaded again only to be refused.
  manager->GetImage(name, nullptr, maskValue, true, 0, 0);
}

// `again`: the file's fonts went to the manager just before; they are added
// again, but the default font stays.
void registerFont(CMarkupNodeUI node, CWindowManagerUI* manager, bool again) {
  Value name{}, size{}, value{};
  int fontSize = CDPI::GetInstance().ScaleY(12);
  if (node.CopyAttribute(u"size", size)) fontSize = ParseScaledInt(size, nullptr, kAxisX);
  auto flag = [&node, &value](const char16_t* attribute) {
    return node.CopyAttribute(attribute, value) && isTrue(value);
  };
  const bool bold = flag(u"bold"), underline = flag(u"underline"), italic = flag(u"italic");
  const bool isDefault = flag(u"default");
  if (!node.CopyAttribute(u"name", name)) return;
  manager->AddFont(name, fontSize, bold, underline, italic);
  if (isDefault && !again) manager->SetDefaultFont(name, fontSize, bold, underline, italic);
}

void registerDefaults(CMarkupNodeUI node, CWindowManagerUI* manager) {
  Value name{}, value{};
  if (!node.CopyAttribute(u"name", name)) return;
  node.CopyAttribute(u"value", value);
  manager->AddClassDefaults(name, value);
}

// The files from the first of a build to `file`, as a line shows them.
std::string buildPath(const MarkupBuildContext* outer, const char16_t* file) {
  std::string path = narrow(file);
  for (const MarkupBuildContext* at = outer; at; at = at->GetOuter())
    path =
        (at->GetFile().IsEmpty() ? std::string("(markup in memory)") : narrow(at->GetFile().GetData())) + " > " + path;
  return path;
}

const char* nestedName(CMarkupBuilderUI::Nested kind) {
  switch (kind) {
    case CMarkupBuilderUI::Nested::kChildLayout: return "child layout";
    case CMarkupBuilderUI::Nested::kCompositionBox: return "composition box";
    case CMarkupBuilderUI::Nested::kWindowFragment: return "window fragment";
  }
  return "content";
}

// The controls `control` holds as items, however deep: for a control just
// made, the parts it is made of.
int partsOf(CControlUI* control) {
  auto* container = static_cast<IContainerUI*>(control->GetInterface(u"IContainer"));
  int parts = 0;
  for (int i = 0; container && i < container->GetCount(); ++i) parts += 1 + partsOf(container->GetItemAt(i));
  return parts;
}

// A window size of the markup, clamped to what a window may be; a size
// outside it is reported with the attribute that asked for it.
void windowSize(const char16_t* attribute, int& x, int& y) {
  const CUISize clamped = ClampWindowSize(CUISize(x, y));
  if (clamped.cx == x && clamped.cy == y) return;
  const CUISize limit = MaxWindowSize();
  ReportBuilderDiagnostic("markup builder: window " + narrow(attribute) + " " + std::to_string(x) + "x" +
                          std::to_string(y) + " is outside 0x0 to " + std::to_string(limit.cx) + "x" +
                          std::to_string(limit.cy) + " (the screens); taken as " + std::to_string(clamped.cx) + "x" +
                          std::to_string(clamped.cy));
  x = clamped.cx;
  y = clamped.cy;
}

}  // namespace

ControlRegister::ControlRegister() {
  CUIPtrArray& list = CMarkupBuilderUI::GetControlRegisters();
  if (list.Find(this) < 0) list.Add(this);
}

ControlRegister::~ControlRegister() {
  CUIPtrArray& list = CMarkupBuilderUI::GetControlRegisters();
  const int index = list.Find(this);
  if (index >= 0) list.Remove(index);
}

CUIPtrArray& CMarkupBuilderUI::GetControlRegisters() {
  static CUIPtrArray list;
  return list;
}

CUIPtrArray& CMarkupBuilderUI::GetCreatorFunctions() {
  static CUIPtrArray list;
  return list;
}

CUIPtrArray& CMarkupBuilderUI::GetFragmentFactories() {
  static CUIPtrArray list;
  return list;
}

void CMarkupBuilderUI::SetTreeNodeCreator(TreeNodeCreatorFunction creator) { treeNodeCreator() = creator; }

struct CMarkupBuilderUI::Shared {
  MarkupDocumentCache documents;
  // The document whose resources and window attributes went to `appliedTo`
  // last, as resource pass `appliedAs`. Applying them again straight after
  // changes nothing but the font list (images and class defaults keep their
  // first entry, the window its attributes), so a pass of the same file adds
  // its fonts alone.
  const CMarkupDocumentUI* applied = nullptr;
  const CWindowManagerUI* appliedTo = nullptr;
  uint64_t appliedAs = 0;
  // Keeps `applied` alive when it is a file's, so that no other document
  // can come to stand at its address.
  std::shared_ptr<const CMarkupDocumentUI> appliedHeld;
};

CMarkupBuilderUI::CMarkupBuilderUI() = default;

CMarkupBuilderUI::~CMarkupBuilderUI() = default;

void CMarkupBuilderUI::StartBuild() {
  if (shared_ && shared_ != ownShared_.get()) return;
  ownShared_ = std::make_unique<Shared>();
  shared_ = ownShared_.get();
}

CControlUI* CMarkupBuilderUI::Create(const char16_t* file, IDialogBuilderCallback* callback, CWindowManagerUI* manager,
                                     CControlUI* parent) {
  StartBuild();
  if (!OpenFile(file)) return nullptr;
  return BuildFile(callback, manager, parent);
}

bool CMarkupBuilderUI::OpenFile(const char16_t* file) {
  context_ = MarkupBuildContext::Enter(outer_, file);
  Budget& shared = budget();
  std::shared_ptr<CMarkupDocumentUI> document = shared_->documents.Get(file, shared, notes_);
  if (document) {
    held_ = std::move(document);
    markup_ = held_.get();
    return true;
  }
  // A file is named with its fault once a build, however often it is
  // included; a file the build may not read any more is not at fault, and
  // one line says so for all of them.
  if (notes_->failure.empty()) {
    if (!std::exchange(shared.markupReported, true))
      ReportBuilderDiagnostic("markup builder: stopped reading markup at " +
                              std::to_string(MarkupDocumentCache::kMaxParsedBytes) + " bytes; \"" + narrow(file) +
                              "\" and any more files not yet read are skipped");
  } else if (!std::exchange(notes_->failureTold, true)) {
    ReportBuilderDiagnostic("markup builder: " + narrow(file) + ": " + notes_->failure);
  }
  return false;
}

CControlUI* CMarkupBuilderUI::BuildFile(IDialogBuilderCallback* callback, CWindowManagerUI* manager,
                                        CControlUI* parent) {
  CControlUI* root = BuildMarkup(callback, manager, parent);
  if (!root && !std::exchange(notes_->noControlTold, true))
    ReportBuilderDiagnostic("markup builder: " + narrow(context_->GetFile().GetData()) + ": builds no control");
  return root;
}

CControlUI* CMarkupBuilderUI::CreateNested(Nested kind, std::shared_ptr<const MarkupBuildContext> outer,
                                           const char16_t* file, CWindowManagerUI* manager) {
  if (outer) {
    Budget& shared = outer->GetBudget();
    // Made only for a line that is said.
    auto what = [kind, file] { return std::string(nestedName(kind)) + " of \"" + narrow(file) + "\""; };
    if (outer->IsBuilding(file)) {
      if (!std::exchange(shared.cycleReported, true))
        ReportBuilderDiagnostic("markup builder: " + what() + " inside itself (" + buildPath(outer.get(), file) +
                                ") skipped (and any more)");
      return nullptr;
    }
    if (outer->GetDepth() >= kMaxIncludeDepth) {
      if (!std::exchange(shared.depthReported, true))
        ReportBuilderDiagnostic("markup builder: " + what() + " deeper than " + std::to_string(kMaxIncludeDepth) +
                                " levels skipped (and any more)");
      return nullptr;
    }
    // Like an include pass, the build counts even when it makes nothing.
    if (shared.reported || !TakeControlBudget(shared)) return nullptr;
  }
  outer_ = std::move(outer);
  return Create(file, nullptr, manager, nullptr);
}

CControlUI* CMarkupBuilderUI::Create(int resource, IDialogBuilderCallback* callback, CWindowManagerUI* manager,
                                     CControlUI* parent) {
  namespace res = platform::resource;
  // Resource numbers are 16 bits wide; 0 names no resource.
  if (resource <= 0 || resource > 0xFFFF) return nullptr;
  const res::HMODULE module = GetResourceInstance();
  const res::HRSRC found = res::FindResourceW(module, res::MAKEINTRESOURCEW(uint16_t(resource)), kMarkupResourceType);
  const res::HGLOBAL loaded = found ? res::LoadResource(module, found) : nullptr;
  const uint32_t size = found ? res::SizeofResource(module, found) : 0;
  const void* bytes = res::LockResource(loaded);
  if (!bytes || size == 0) return nullptr;
  if (!LoadMarkup(bytes, size)) return nullptr;
  return Build(callback, manager, parent);
}

bool CMarkupBuilderUI::LoadMarkup(const void* bytes, size_t count) { return document_.ParseUtf8(bytes, count); }

CControlUI* CMarkupBuilderUI::Build(IDialogBuilderCallback* callback, CWindowManagerUI* manager, CControlUI* parent) {
  StartBuild();
  held_.reset();
  markup_ = &document_;
  context_ = MarkupBuildContext::Enter(outer_, u"");
  return BuildMarkup(callback, manager, parent);
}

CControlUI* CMarkupBuilderUI::BuildMarkup(IDialogBuilderCallback* callback, CWindowManagerUI* manager,
                                          CControlUI* parent) {
  callback_ = callback;
  CMarkupNodeUI root = markup_->RootNode();
  if (!root.IsValid()) return nullptr;
  if (manager) {
    const bool again =
        shared_->applied == markup_ && shared_->appliedTo == manager && shared_->appliedAs == resourcePasses();
    shared_->applied = markup_;
    shared_->appliedTo = manager;
    shared_->appliedAs = ++resourcePasses();
    shared_->appliedHeld = held_;
    RegisterResources(root, manager, again);
    if (!again && SameText(root.TagName(), u"Window") && manager->GetPaintWindow())
      ApplyWindowAttributes(root, manager);
  }
  return ParseChildren(root, parent, manager);
}

void CMarkupBuilderUI::RegisterResources(CMarkupNodeUI root, CWindowManagerUI* manager, bool again) {
  for (CMarkupNodeUI node = root.FirstChild(); node.IsValid(); node = node.NextSibling()) {
    const char16_t* tag = node.TagName();
    const bool font = SameText(tag, u"Font");
    if (!font && (again || !(SameText(tag, u"Image") || SameText(tag, u"Default")))) continue;
    // Every pass of a file registers its resources again, its fonts at
    // least: they count against the build's budget as controls do, or a
    // file of many fonts included over and over would make millions.
    if (budget().reported || !TakeControlBudget(budget())) return;
    if (font)
      registerFont(node, manager, again);
    else if (SameText(tag, u"Image"))
      registerImage(node, manager);
    else
      registerDefaults(node, manager);
  }
}

void CMarkupBuilderUI::ApplyWindowAttributes(CMarkupNodeUI root, CWindowManagerUI* manager) {
  for (int i = 0; i < root.AttributeCount(); ++i) {
    const char16_t* name = root.AttributeNameAt(i);
    const char16_t* value = root.AttributeValueAt(i);
    int x = 0, y = 0;
    if (SameText(name, u"size")) {
      parsePair(value, x, y);
      windowSize(name, x, y);
      manager->SetInitSize(x, y);
    } else if (SameText(name, u"sizebox")) {
      manager->SetSizeBorder(parseRect(value));
    } else if (SameText(name, u"caption")) {
      manager->SetCaptionArea(parseRect(value));
    } else if (SameText(name, u"roundcorner")) {
      parsePair(value, x, y);
      manager->SetRoundCorner(x, y);
    } else if (SameText(name, u"mininfo")) {
      parsePair(value, x, y);
      windowSize(name, x, y);
      manager->SetMinTrackSize(x, y);
    } else if (SameText(name, u"maxinfo")) {
      parsePair(value, x, y);
      windowSize(name, x, y);
      manager->SetMaxTrackSize(x, y);
    } else if (SameText(name, u"showdirty")) {
      manager->SetShowUpdateRect(isTrue(value));
    } else if (SameText(name, u"alpha")) {
      manager->SetOpacity(parseInt(value));
    } else if (SameText(name, u"bktrans")) {
      manager->SetBackgroundTransparent(isTrue(value));
    } else if (SameText(name, u"disabledfontcolor")) {
      manager->SetDefaultDisabledColor(ParseColorValue(value));
    } else if (SameText(name, u"defaultfontcolor")) {
      manager->SetDefaultFontColor(ParseColorValue(value));
    } else if (SameText(name, u"linkfontcolor")) {
      manager->SetDefaultLinkFontColor(ParseColorValue(value));
    } else if (SameText(name, u"selectedcolor")) {
      manager->SetDefaultSelectedBkColor(ParseColorValue(value));
    } else if (SameText(name, u"centerwindow")) {
      manager->SetCentreWindow(isTrue(value));
    } else if (SameText(name, u"enablepaintlayer")) {
      manager->SetPaintLayerEnabled(isTrue(value));
    } else if (SameText(name, u"onlyrenderoffscreen")) {
      manager->SetOffscreenOnly(isTrue(value));
    } else if (SameText(name, u"noactivate")) {
      manager->SetActivateOnClick(!isTrue(value));
    }
  }
}

bool CMarkupBuilderUI::TakeControlBudget(Budget& budget, int count) {
  if (budget.controls <= kMaxControls - count) {
    budget.controls += count;
    return true;
  }
  if (!budget.reported) {
    budget.reported = true;
    ReportBuilderDiagnostic("markup builder: stopped at " + std::to_string(kMaxControls) +
                            " controls; the rest of the markup is skipped");
  }
  return false;
}

CControlUI* CMarkupBuilderUI::ParseChildren(CMarkupNodeUI element, CControlUI* parent, CWindowManagerUI* manager) {
  CControlUI* first = nullptr;
  // Where the parent takes its children: a tree node's item container, or
  // the parent's own items. Asked once, at the first child.
  ITreeNodeUI* treeNode = nullptr;
  IContainerUI* container = nullptr;
  bool parentLooked = false;
  for (CMarkupNodeUI node = element.FirstChild(); node.IsValid(); node = node.NextSibling()) {
    const char16_t* tag = node.TagName();
    if (SameText(tag, u"Image") || SameText(tag, u"Font") || SameText(tag, u"Default") || SameText(tag, u"Color") ||
        SameText(tag, u"Style") || SameText(tag, u"IncludeTheme"))
      continue;
    if (SameText(tag, u"Include")) {
      ParseInclude(node, parent, manager);
      continue;
    }
    if (SameText(tag, u"TreeNode")) {
      ParseTreeNode(node, parent, manager);
      continue;
    }
    if (SameText(tag, u"Fragment")) {
      ParseFragment(node, parent, manager);
      continue;
    }
    // Without a parent only the first control has an owner (the caller).
    if (!parent && first) break;
    if (budget().reported || !TakeControlBudget(budget())) break;
    CControlUI* control = CreateControlByClass(tag);
    if (!control) continue;
    // A child layout builds its file when it is initialised, long after
    // this build: it keeps where it was written.
    if (auto* childLayout = static_cast<CChildLayoutUI*>(control->GetInterface(u"ChildLayout")))
      childLayout->SetBuildContext(context_);
    // A composition box builds its own content before its element's
    // children, and again when it is initialised without one: it keeps
    // where it was written, too.
    if (auto* box = static_cast<CCompositionBoxUI*>(control->GetInterface(u"CompositionBox"))) {
      box->SetBuildContext(context_);
      box->BuildContent(manager);
    }
    if (node.HasChildren()) ParseChildren(node, control, manager);
    if (parent) {
      if (!parentLooked) {
        treeNode = static_cast<ITreeNodeUI*>(parent->GetInterface(u"TreeNode"));
        if (!treeNode) container = static_cast<IContainerUI*>(parent->GetInterface(u"IContainer"));
        parentLooked = true;
      }
      if (treeNode) {
        IContainerUI* items = treeNode->GetItemContainer();
        if (!items || !items->Add(control)) {
          delete control;
          continue;
        }
      } else {
        if (!container) {
          delete control;
          return nullptr;
        }
        if (!container->Add(control)) {
          delete control;
          continue;
        }
      }
    }
    if (manager) {
      control->SetManager(manager, nullptr, false);
      if (const char16_t* defaults = manager->GetClassDefaults(tag)) control->ApplyAttributeText(defaults);
    }
    if (node.HasAttributes()) {
      int style = -1;
      for (int i = 0; i < node.AttributeCount(); ++i)
        if (SameText(node.AttributeNameAt(i), u"style")) {
          style = i;
          break;
        }
      control->OnBeforeApplyAttributes();
      if (style >= 0) control->SetAttribute(node.AttributeNameAt(style), node.AttributeValueAt(style));
      for (int i = 0; i < node.AttributeCount(); ++i)
        if (i != style) control->SetAttribute(node.AttributeNameAt(i), node.AttributeValueAt(i));
    }
    if (!first) first = control;
  }
  return first;
}

void CMarkupBuilderUI::ParseInclude(CMarkupNodeUI element, CControlUI* parent, CWindowManagerUI* manager) {
  // Past the depth limit, once that is said, or past the budget, the element
  // builds nothing: its attributes need not be read. A file with many
  // includes meets this path for every one of them on every deepest pass.
  const bool tooDeep = context_->GetDepth() >= kMaxIncludeDepth;
  if (tooDeep ? budget().depthReported : budget().reported) return;
  if (!element.HasAttributes()) return;
  Value count{}, source{};
  int times = 1;
  if (element.CopyAttribute(u"count", count)) {
    times = parseInt(count);
  }
  if (!element.CopyAttribute(u"source", source) || times <= 0) return;
  if (tooDeep) {
    if (std::exchange(budget().depthReported, true)) return;
    ReportBuilderDiagnostic("markup builder: include of \"" + narrow(source) + "\" deeper than " +
                            std::to_string(kMaxIncludeDepth) + " levels skipped (and any more)");
    return;
  }
  // One builder makes every pass, from the file opened once in one context.
  CMarkupBuilderUI included;
  included.outer_ = context_;
  included.shared_ = shared_;
  included.childNodes_ = childNodes_;
  bool opened = false;
  for (int i = 0; i < times; ++i) {
    // Each pass registers the file's resources and builds its controls
    // (the file itself is read and parsed once a build): it counts against
    // the build's budget even when the file makes no control.
    if (budget().reported || !TakeControlBudget(budget())) return;
    if (i == 0) opened = included.OpenFile(source);
    if (!opened) continue;
    CControlUI* first = included.BuildFile(callback_, manager, parent);
    // With a parent the included controls are its items; without one
    // nothing would own the file's control.
    if (!parent) delete first;
  }
}

void CMarkupBuilderUI::ParseTreeNode(CMarkupNodeUI element, CControlUI* parent, CWindowManagerUI* manager) {
  if (!treeNodeCreator() || budget().reported || !TakeControlBudget(budget())) return;
  CControlUI* node = treeNodeCreator()();
  if (!node) return;
  // A tree node comes as a row of controls of its own (folder button, check
  // box, label...), each as heavy as a control the markup names: it counts
  // as all of them.
  if (const int parts = partsOf(node); parts > 0 && !TakeControlBudget(budget(), parts)) {
    delete node;
    return;
  }
  auto* parentNode = parent ? static_cast<ITreeNodeUI*>(parent->GetInterface(u"TreeNode")) : nullptr;
  if (parentNode && !parentNode->AddChildNode(node)) {
    delete node;
    return;
  }
  if (parentNode && childNodes_) childNodes_->push_back(node);
  if (manager) {
    node->SetManager(manager, nullptr, false);
    if (const char16_t* defaults = manager->GetClassDefaults(u"TreeNode")) node->ApplyAttributeText(defaults);
  }
  for (int i = 0; i < element.AttributeCount(); ++i)
    node->SetAttribute(element.AttributeNameAt(i), element.AttributeValueAt(i));
  // A node under no tree node is the outermost of its element: the nodes
  // attached below it are noted, since only a tree view owns them.
  std::vector<CControlUI*> descendants;
  std::vector<CControlUI*>* const outerNodes = childNodes_;
  if (!parentNode) childNodes_ = &descendants;
  if (element.HasChildren()) ParseChildren(element, node, manager);
  childNodes_ = outerNodes;
  if (parentNode) return;
  auto* view = parent ? static_cast<ITreeViewUI*>(parent->GetInterface(u"TreeView")) : nullptr;
  if (view && view->AddNode(node)) return;
  // No tree view takes them: the descendants go with the node, the deepest
  // (the latest attached) first.
  for (auto it = descendants.rbegin(); it != descendants.rend(); ++it) delete *it;
  delete node;
}

void CMarkupBuilderUI::ParseFragment(CMarkupNodeUI element, CControlUI* parent, CWindowManagerUI* manager) {
  auto* container = parent ? static_cast<CFragmentContainerUI*>(parent->GetInterface(u"FragmentContainer")) : nullptr;
  if (!container) return;
  parent->SetManager(manager, nullptr, false);
  Value className{};
  if (!element.HasAttributes() || !element.CopyAttribute(u"class", className)) return;
  WindowFragment* fragment = CreateFragmentByClass(className);
  if (!fragment) return;
  // Its content is built when the container shows it, at once or when a
  // pager selects its page: it keeps where it was written.
  fragment->SetBuildContext(context_);
  container->AddFragment(fragment);
  for (int i = 0; i < element.AttributeCount(); ++i)
    if (!SameText(element.AttributeNameAt(i), u"class"))
      fragment->SetAttribute(element.AttributeNameAt(i), element.AttributeValueAt(i));
}

CControlUI* CMarkupBuilderUI::CreateControlByClass(const char16_t* className) {
  if (CControlUI* control = CreateBuiltInControl(className)) return control;
  const CUIPtrArray& registers = GetControlRegisters();
  for (int i = 0; i < registers.GetSize(); ++i)
    if (CControlUI* control = static_cast<ControlRegister*>(registers[i])->CreateControl(className)) return control;
  const CUIPtrArray& creators = GetCreatorFunctions();
  for (int i = 0; i < creators.GetSize(); ++i)
    if (CControlUI* control = reinterpret_cast<ControlCreatorFunction>(creators[i])(className)) return control;
  return callback_ ? callback_->CreateControl(className) : nullptr;
}

WindowFragment* CMarkupBuilderUI::CreateFragmentByClass(const char16_t* className) {
  const CUIPtrArray& factories = GetFragmentFactories();
  for (int i = 0; i < factories.GetSize(); ++i)
    if (WindowFragment* fragment = static_cast<IFragmentFactoryUI*>(factories[i])->CreateFragment(className))
      return fragment;
  return nullptr;
}

}  // namespace UiLib
