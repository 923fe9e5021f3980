/*
 * Keeps an ordered list of fragments and a map from each shown fragment to the control made for
 * it. Adding lists a fragment, tells it its container and calls OnFragmentAdded, which here goes
 * on to ShowFragment; that makes the content, adds it as an item and registers the fragment for
 * its notifications. Removal takes the content and its notifier away before the fragment is
 * deleted. A listed fragment need not be shown, so the list and the map can differ.
 */
#include "ui/toolkit/builder/FragmentContainerUI.h"

#include "ui/toolkit/builder/WindowFragment.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {

CFragmentContainerUI::CFragmentContainerUI() = default;

CFragmentContainerUI::~CFragmentContainerUI() {
  // Contents removed now are destroyed now: the container is going away.
  SetDelayedDestroy(false);
  // Virtual calls made from a destructor stop at this class, so overrides in a derived container
  // do not run here.
  RemoveAllFragments();
}

// The pager derives from this container and keeps its class name.
const char16_t* CFragmentContainerUI::GetClass() const { return u"FragmentPagerUI"; }

void* CFragmentContainerUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"FragmentContainer")) return this;
  return CContainerUI::GetInterface(name);
}

void CFragmentContainerUI::AddFragment(WindowFragment* fragment) {
  if (!fragment) return;
  fragments_.Add(fragment);
  fragment->SetContainer(this);
  OnFragmentAdded(fragment, -1);
}

void CFragmentContainerUI::OnFragmentAdded(WindowFragment* fragment, int index) { ShowFragment(fragment, index); }

void CFragmentContainerUI::AddFragmentAt(WindowFragment* fragment, int index) {
  if (!fragment) return;
  fragments_.InsertAt(index, fragment);
  fragment->SetContainer(this);
  OnFragmentAdded(fragment, index);
}

bool CFragmentContainerUI::PushFragment(WindowFragment* fragment) {
  if (!fragment) return false;
  AddFragment(fragment);
  return true;
}

void CFragmentContainerUI::RemoveFragment(WindowFragment* fragment) {
  const int index = fragments_.Find(fragment);
  if (index < 0) return;
  fragment->SetContainer(nullptr);
  // Has to come before the delete below: the content's notifier still points to the fragment until
  // this call.
  HideFragment(fragment);
  // A fragment added twice is listed twice but deleted once.
  while (fragments_.Find(fragment) >= 0) fragments_.Remove(fragments_.Find(fragment));
  delete fragment;
}

void CFragmentContainerUI::RemoveAllFragments() {
  while (fragments_.GetSize() > 0) RemoveFragment(static_cast<WindowFragment*>(fragments_[0]));
}

CControlUI* CFragmentContainerUI::ShowFragment(WindowFragment* fragment, int index) {
  CWindowManagerUI* manager = GetManager();
  // A fragment listed twice still gets one content, as the second call stops here.
  if (!manager || !fragment || shown_.count(fragment)) return nullptr;
  CControlUI* content = fragment->CreateContent(manager);
  if (!content) return nullptr;
  const bool added = index == -1 ? Add(content) : AddAt(content, index);
  if (!added) {
    // The content has no owner until the container takes it.
    delete content;
    return nullptr;
  }
  manager->AddContainerNotifier(content, fragment);
  shown_[fragment] = content;
  fragment->OnContentCreated();
  return content;
}

bool CFragmentContainerUI::HideFragment(WindowFragment* fragment) {
  if (!fragment) return false;
  const auto it = shown_.find(fragment);
  if (it == shown_.end()) return false;
  CControlUI* content = it->second;
  // The entry goes first, so a lookup made while the content is being removed no longer finds it.
  // The fragment stays listed, and ShowFragment can make new content for it.
  shown_.erase(it);
  if (CWindowManagerUI* manager = GetManager()) manager->RemoveContainerNotifier(content);
  return Remove(content);
}

WindowFragment* CFragmentContainerUI::GetFragmentAt(int index) const {
  return static_cast<WindowFragment*>(fragments_.GetAt(index));
}

CControlUI* CFragmentContainerUI::GetContentOf(WindowFragment* fragment) const {
  const auto it = shown_.find(fragment);
  return it == shown_.end() ? nullptr : it->second;
}

const char16_t* CFragmentStackUI::GetClass() const { return u"FragmentStackUI"; }

void* CFragmentStackUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"FragmentStack")) return this;
  return CFragmentContainerUI::GetInterface(name);
}

}  // namespace UiLib
