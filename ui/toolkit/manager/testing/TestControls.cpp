/*
 * Implements controls that record events and paints, and a container that owns its items and keeps
 * a rectangle for each. Events are stored per control and, when a shared log is given, there too,
 * so the order across controls can be read from one trace. The container passes manager,
 * visibility, position and paint calls on to its items, and searches them in an order chosen by
 * the caller's flags.
 */
#include "ui/toolkit/manager/testing/TestControls.h"

#include <algorithm>

#include "support/TextConv.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib::testing {
namespace {

namespace gdi = platform::gdi;

// Edges are half-open, so rectangles that only touch do not meet: 0..10 and 10..20 compare 10 <
// 10. An empty rectangle meets nothing.
bool meets(const RECT& a, const RECT& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

}  // namespace

std::string EventLog::trace() const {
  std::string out;
  for (const Entry& e : entries) {
    if (!out.empty()) out += ' ';
    out += support::utf16ToUtf8(e.control) + ":" + std::to_string(e.type);
  }
  return out;
}

void fillRect(HDC dc, const RECT& rect, uint32_t bgra) {
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return;
  gdi::BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height asks for a top-down bitmap.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = gdi::BI_RGB;
  void* bits = nullptr;
  HDC memory = gdi::CreateCompatibleDC(dc);
  HBITMAP bitmap = gdi::CreateDIBSection(memory, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  // At 32 bits a pixel the rows have no padding, so the bitmap is one run of width * height
  // values. The cast comes first so that the product is not computed in int.
  std::fill_n(static_cast<uint32_t*>(bits), static_cast<size_t>(width) * height, bgra);
  gdi::HGDIOBJ replaced = gdi::SelectObject(memory, bitmap);
  gdi::BitBlt(dc, rect.left, rect.top, width, height, memory, 0, 0, gdi::SRCCOPY);
  // The bitmap has to leave the DC before it is deleted, as GDI does not delete a selected bitmap.
  gdi::SelectObject(memory, replaced);
  gdi::DeleteDC(memory);
  gdi::DeleteObject(bitmap);
}

RecordingControl::RecordingControl(const char16_t* name, uint32_t bgra, EventLog* eventLog)
    : color(bgra), log(eventLog) {
  SetName(name);
}

void RecordingControl::DoEvent(TEventRecordUI& event) {
  // The copies are taken before the base handling, which gets the event by reference, so they show
  // it as it arrived.
  events.push_back(event);
  if (log) log->entries.push_back(EventLog::Entry{std::u16string(GetName().GetData()), event.type, event});
  if (forward) CControlUI::DoEvent(event);
}

std::vector<int> RecordingControl::types() const {
  std::vector<int> out;
  for (const TEventRecordUI& e : events) out.push_back(e.type);
  return out;
}

void RecordingControl::DoPaint(HDC dc, const RECT& paint) {
  CControlUI::DoPaint(dc, paint);
  ++paints;
  paintDcs.push_back(dc);
  if (onPaint) onPaint(dc, paint);
  // Fills the whole paint rectangle, not just its overlap with `paint`; limiting the output is
  // left to the DC's clipping.
  if (color) fillRect(dc, GetPaintRect(), color);
}

TestContainer::TestContainer(const char16_t* name, uint32_t bgra, EventLog* eventLog)
    : RecordingControl(name, bgra, eventLog) {
  focusRectStep_ = false;
}

TestContainer::~TestContainer() {
  // Remove() takes an item out of items_ before handing it over or deleting it, so it is not
  // deleted again here.
  for (CControlUI* item : items_) delete item;
}

void* TestContainer::GetInterface(const char16_t* name) {
  // Each cast fixes which base's address goes into the void pointer. The two bases lie at
  // different addresses, so a caller must cast back to exactly the type named here.
  if (CUIString(u"Container") == name) return static_cast<CControlUI*>(this);
  if (CUIString(kTabGroupInterface) == name) return static_cast<ITabGroupUI*>(this);
  return RecordingControl::GetInterface(name);
}

uint32_t TestContainer::GetControlFlags() const {
  // The container becomes a tab stop itself under the same condition that stops a tab search in
  // FindControl from entering its items. With the defaults only `flags` is answered.
  return flags | ((!tabFindChild || groupChild) ? uint32_t{kControlTabStop} : 0u);
}

void TestContainer::SetManager(CWindowManagerUI* manager, CControlUI* parent, bool init) {
  for (CControlUI* item : items_) item->SetManager(manager, this, init);
  RecordingControl::SetManager(manager, parent, init);
}

void TestContainer::DoUninit() {
  for (CControlUI* item : items_) item->Uninit();
}

CControlUI* TestContainer::FindControl(FindControlProc proc, void* data, uint32_t flags) {
  if ((flags & kFindVisible) && !IsVisible()) return nullptr;
  if ((flags & kFindEnabled) && !IsEnabled()) return nullptr;
  // `data` is read as a point only under kFindHitTest, so other searches may pass something else.
  const POINT* point = static_cast<const POINT*>(data);
  auto inside = [&](const RECT& r) {
    return point->x >= r.left && point->x < r.right && point->y >= r.top && point->y < r.bottom;
  };
  if ((flags & kFindHitTest) && !inside(item_)) return nullptr;
  if (flags & kFindMeFirst) {
    if (CControlUI* self = CControlUI::FindControl(proc, data, flags)) return self;
  }
  // A tab search ends at this container when its items are not to be walked. With kFindMeFirst it
  // was already tried above, hence null.
  if ((flags & kFindTab) && (!tabFindChild || groupChild))
    return (flags & kFindMeFirst) ? nullptr : CControlUI::FindControl(proc, data, flags);
  const int count = static_cast<int>(items_.size());
  for (int n = 0; n < count; ++n) {
    // kFindTopFirst walks backwards, for three items 2, 1, 0. DoPaint draws later items over
    // earlier ones, so the topmost is asked first.
    CControlUI* item = items_[static_cast<size_t>((flags & kFindTopFirst) ? count - 1 - n : n)];
    CControlUI* found = item->FindControl(proc, data, flags);
    if (found && (!(flags & kFindHitTest) || found->IsFloat() || inside(item_))) return found;
  }
  return (flags & kFindMeFirst) ? nullptr : CControlUI::FindControl(proc, data, flags);
}

void TestContainer::SetPos(RECT rect) {
  RecordingControl::SetPos(rect);
  // Hidden items keep their former position until a SetPos call finds them visible.
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->IsVisible()) items_[i]->SetPos(places_[i]);
}

void TestContainer::DoPaint(HDC dc, const RECT& paint) {
  RecordingControl::DoPaint(dc, paint);
  // Items are painted after the container's own fill, which would otherwise cover them.
  for (CControlUI* item : items_)
    if (item->IsVisible() && meets(item->GetPos(), paint)) item->DoPaint(dc, paint);
}

void TestContainer::SetVisible(bool visible) {
  if (visible == IsSelfVisible()) return;
  RecordingControl::SetVisible(visible);
  for (CControlUI* item : items_) item->SetInternVisible(IsVisible());
}

void TestContainer::Add(CControlUI* item, RECT where) {
  // items_ and places_ run in step: an item and its rectangle share an index, so both must change
  // together.
  items_.push_back(item);
  places_.push_back(where);
  if (manager_)
    manager_->BindControls(item, this);
  else
    item->SetManager(nullptr, this, false);
  NeedUpdate();
}

bool TestContainer::Remove(CControlUI* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return false;
  // The rectangle goes first because its index is computed from `it`, which the erase on items_
  // invalidates.
  places_.erase(places_.begin() + (it - items_.begin()));
  items_.erase(it);
  NeedUpdate();
  item->Uninit();
  // With a manager the deletion is left to its delayed cleanup; without one the item is gone when
  // this returns, and the caller's pointer is dead.
  if (manager_)
    manager_->AddDelayedCleanup(item);
  else
    delete item;
  return true;
}

// Takes the first item that is visible, enabled and flagged as a tab stop; -1 when there is none,
// which GetItemAt turns into null.
int TestContainer::GetFirstTabStopIndex() {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->IsVisible() && items_[i]->IsEnabled() && (items_[i]->GetControlFlags() & kControlTabStop))
      return static_cast<int>(i);
  return -1;
}

CControlUI* TestContainer::GetItemAt(int index) const {
  return index >= 0 && index < static_cast<int>(items_.size()) ? items_[static_cast<size_t>(index)] : nullptr;
}

}  // namespace UiLib::testing
